#pragma once
// An unbounded multi-producer channel. `send` never blocks and never fails
// toward the caller (a message sent after the receiver is gone is dropped).
// The receiver sees the channel closed once every sender is gone and the
// queue is drained.
//
// A channel may fold on arrival: a message that only restates a piece of
// state (the latest value wins) takes the place of the queued message with
// the same key, so a receiver that is slow to come back finds one message per
// key instead of every step in between. Messages that must stay distinct are
// barriers: nothing queued before one is ever replaced by a later message.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace launcher {

// How one message folds into the queue.
struct ChannelFold {
  enum class Kind {
    Keep,     // queued as it is
    Replace,  // replaces the latest queued message of `key` (after the last barrier)
    Touch,    // queued; a later Replace of `key` does not reach behind it
    Barrier,  // queued; nothing before it is replaced any more
  };
  Kind kind = Kind::Keep;
  std::string key;
};

template <class T>
using ChannelFoldFn = std::function<ChannelFold(const T&)>;

// What a channel has seen so far.
struct ChannelStats {
  std::size_t peak_length = 0;  // the longest the queue has been
  std::uint64_t received = 0;   // messages sent to it
  std::uint64_t replaced = 0;   // of those, folded into a queued one on arrival
};

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  // Folding on arrival (empty: none). Positions count every message ever queued.
  ChannelFoldFn<T> fold;
  std::uint64_t popped = 0;                               // position of the queue's front
  std::uint64_t barrier_end = 0;                          // positions below this are never replaced
  std::unordered_map<std::string, std::uint64_t> latest;  // key -> position
  ChannelStats stats;

  void push_locked(T value) {
    ++stats.received;
    if (fold) {
      ChannelFold f = fold(value);
      const std::uint64_t at = popped + queue.size();
      switch (f.kind) {
        case ChannelFold::Kind::Keep: break;
        case ChannelFold::Kind::Barrier:
          barrier_end = at + 1;
          latest.clear();
          break;
        case ChannelFold::Kind::Touch: latest.erase(f.key); break;
        case ChannelFold::Kind::Replace: {
          auto it = latest.find(f.key);
          if (it != latest.end() && it->second >= popped && it->second >= barrier_end) {
            queue[it->second - popped] = std::move(value);
            ++stats.replaced;
            return;
          }
          latest.insert_or_assign(std::move(f.key), at);
          break;
        }
      }
    }
    queue.push_back(std::move(value));
    if (queue.size() > stats.peak_length) stats.peak_length = queue.size();
  }
  void taken_locked(std::size_t n) {
    popped += n;
    if (queue.empty()) latest.clear();
  }
};
}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
  Sender(const Sender& o) : state_(o.state_) { attach(); }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Returns false when the receiver is gone (callers may ignore it).
  bool send(T value) const {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mu);
      if (!state_->receiver_alive) return false;
      state_->push_locked(std::move(value));
    }
    state_->cv.notify_one();
    return true;
  }
  explicit operator bool() const { return static_cast<bool>(state_); }

 private:
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mu);
      last = --state_->senders == 0;
    }
    if (last) state_->cv.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

enum class RecvStatus { Ok, Empty, Closed, Timeout };

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    state_ = std::move(o.state_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Next message without waiting; nullopt when empty (or closed).
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mu);
    return pop_locked();
  }
  // Every message waiting now, in order, taken under one lock; empty when none.
  std::deque<T> try_recv_all() {
    std::deque<T> out;
    std::lock_guard lock(state_->mu);
    out.swap(state_->queue);
    state_->taken_locked(out.size());
    return out;
  }
  // Waits for the next message; nullopt once closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }
  // Waits at most `timeout`; nullopt on time-out or when closed (see `closed()`).
  template <class Rep, class Period>
  std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }
  ChannelStats stats() const {
    std::lock_guard lock(state_->mu);
    return state_->stats;
  }
  // True when every sender is gone and nothing is left to receive.
  bool closed() const {
    std::lock_guard lock(state_->mu);
    return state_->senders == 0 && state_->queue.empty();
  }

 private:
  std::optional<T> pop_locked() {
    if (state_->queue.empty()) return std::nullopt;
    T v = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->taken_locked(1);
    return v;
  }
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->receiver_alive = false;
    state_->queue.clear();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// `fold` (optional): how messages fold on arrival.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(ChannelFoldFn<T> fold = {}) {
  auto s = std::make_shared<detail::ChannelState<T>>();
  s->fold = std::move(fold);
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace launcher
