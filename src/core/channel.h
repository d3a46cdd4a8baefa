#pragma once
// An unbounded multi-producer channel. `send` never blocks and never fails
// toward the caller (a message sent after the receiver is gone is dropped).
// The receiver sees the channel closed once every sender is gone and the
// queue is drained.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace launcher {

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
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
      state_->queue.push_back(std::move(value));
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

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace launcher
