#include "patcher/delta/delta_download.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <unordered_set>

#include "core/messages.h"
#include "core/stdio_file.h"
#include "net/retry_after.h"
#include "patcher/delta/chunk_index_source.h"
#include "patcher/delta/range_fetch.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "patcher/partial_download.h"
#include "patcher/retry.h"
#include "patcher/temp_file.h"
#include "platform/platform.h"
#include "platform/safe_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

DeltaPlan plan_delta(const ChunkIndex& index, std::size_t kept, const OldChunks& old) {
  DeltaPlan plan;
  plan.chunks.reserve(index.chunks.size());
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    const auto& c = index.chunks[i];
    ChunkPlan p{offset, c.length, ChunkPlan::From::Remote, 0};
    if (i < kept) {
      p.from = ChunkPlan::From::Kept;
    } else if (auto it = old.find(c.xxh128); it != old.end()) {
      p.from = ChunkPlan::From::Old;
      p.old_offset = it->second;
      plan.local_bytes += c.length;
    } else {
      plan.remote_bytes += c.length;
      const ByteRange r{offset, offset + c.length - 1};
      if (!plan.remote.empty() && plan.remote.back().last + 1 == r.first) plan.remote.back().last = r.last;
      else plan.remote.push_back(r);
    }
    plan.chunks.push_back(p);
    offset += c.length;
  }
  return plan;
}

namespace {

// Most bytes read from the old copy at once: small enough to be hashed
// while still in the processor's cache after the write.
constexpr std::uint64_t kCopyRun = 256u << 10;

using File = StdioFile;

// A stretch of the new file whose XXH3-128 is known (a span of a chunk tree).
struct SpanCheck {
  std::uint64_t end = 0;  // of the stretch, in the new file
  ChunkKey key{};
};

// Writes the new file in order: chunks from the old copy where the plan says
// so, the server's bytes elsewhere. With an index, each server chunk is
// checked against it as soon as it is complete; with span checks, every
// span once all of its bytes are written.
class Assembler {
 public:
  Assembler(const TransferContext& tc, const ChunkIndex* index, std::span<const SpanCheck> spans,
            std::size_t first_span, const DeltaPlan& plan, std::FILE* out, const platform::RandomAccessFile& old_file,
            Sha256& whole, std::size_t first_chunk, std::uint64_t pos, std::uint64_t size)
      : tc_(tc),
        index_(index),
        spans_(spans),
        s_(first_span),
        plan_(plan),
        out_(out),
        old_file_(old_file),
        whole_(whole),
        k_(first_chunk),
        pos_(pos),
        size_(size) {}

  std::uint64_t pos() const { return pos_; }
  bool complete() const { return k_ == plan_.chunks.size() && in_chunk_ == 0 && pos_ == size_; }

  // Copies the old copy's chunks that start before `until`, reading runs of
  // chunks that lie one after the other in the old copy at once.
  std::optional<std::string> fill_until(std::uint64_t until) {
    while (k_ < plan_.chunks.size() && plan_.chunks[k_].offset < until) {
      const auto& c = plan_.chunks[k_];
      if (in_chunk_ != 0) return fmt::format("часть ответа оборвалась внутри блока {}", k_);
      if (c.from != ChunkPlan::From::Old) return fmt::format("сервер не прислал блок {}", k_);
      std::size_t end = k_ + 1;
      std::uint64_t run = c.length;
      while (end < plan_.chunks.size() && plan_.chunks[end].offset < until &&
             plan_.chunks[end].from == ChunkPlan::From::Old && plan_.chunks[end].old_offset == c.old_offset + run &&
             run + plan_.chunks[end].length <= kCopyRun)
        run += plan_.chunks[end++].length;
      buffer_.resize(std::max<std::size_t>(buffer_.size(), run));
      const auto bytes = std::span<std::byte>(buffer_.data(), run);
      if (auto err = read_old(bytes, c.old_offset)) return err;
      if (auto err = put(bytes)) return err;
      k_ = end;
    }
    return std::nullopt;
  }

  // Bytes of the new file from the server, starting at pos().
  std::optional<std::string> write_remote(std::span<const std::byte> data) {
    while (!data.empty()) {
      if (k_ >= plan_.chunks.size()) return std::string("сервер прислал данные за концом файла");
      const auto& c = plan_.chunks[k_];
      const auto n = std::min<std::size_t>(data.size(), c.length - in_chunk_);
      if (auto err = put(data.first(n))) return err;
      if (index_) chunk_hash_.update(data.first(n));
      in_chunk_ += static_cast<std::uint32_t>(n);
      data = data.subspan(n);
      if (in_chunk_ == c.length) {
        if (index_ && chunk_hash_.finish() != to_hex(index_->chunks[k_].sha256))
          return fmt::format("блок {} (байты {}-{}) не совпал с индексом", k_, c.offset, c.offset + c.length - 1);
        in_chunk_ = 0;
        ++k_;
      }
    }
    return std::nullopt;
  }

  void report(bool final) {
    if (final) report_progress(*tc_.progress, tc_.events, tc_.manifest_path, size_, size_, 0.0);
    else if (pacer_.due())
      report_progress(*tc_.progress, tc_.events, tc_.manifest_path, pos_, size_, pacer_.speed(assembled_));
  }

 private:
  // Bytes the old copy holds at `offset`.
  std::optional<std::string> read_old(std::span<std::byte> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
      const auto n = old_file_.read_at(bytes, offset);
      if (!n) return n.error();
      if (*n == 0) return std::string("старая копия файла изменилась во время обновления");
      bytes = bytes.subspan(*n);
      offset += *n;
    }
    return std::nullopt;
  }

  std::optional<std::string> put(std::span<const std::byte> data) {
    if (std::fwrite(data.data(), 1, data.size(), out_) != data.size()) return write_error_text(tc_.out_of_space);
    whole_.update(data);
    if (auto err = check_spans(data)) return err;
    pos_ += data.size();
    assembled_ += data.size();
    report(false);
    return std::nullopt;
  }

  // Feeds the bytes written at pos_ to the span checks.
  std::optional<std::string> check_spans(std::span<const std::byte> data) {
    std::uint64_t at = pos_;
    while (!data.empty() && !spans_.empty()) {
      if (s_ >= spans_.size()) return std::string("сервер прислал данные за концом файла");
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), spans_[s_].end - at));
      span_hash_.update(data.first(n));
      data = data.subspan(n);
      at += n;
      if (at == spans_[s_].end) {
        if (span_hash_.finish() != spans_[s_].key)
          return fmt::format("отрезок {} (до байта {}) не совпал с деревом блоков", s_, spans_[s_].end);
        ++s_;
      }
    }
    return std::nullopt;
  }

  const TransferContext& tc_;
  const ChunkIndex* index_;
  std::span<const SpanCheck> spans_;
  std::size_t s_;
  SpanHash span_hash_;
  const DeltaPlan& plan_;
  std::FILE* out_;
  const platform::RandomAccessFile& old_file_;
  Sha256& whole_;
  std::size_t k_;
  std::uint32_t in_chunk_ = 0;
  std::uint64_t pos_;
  std::uint64_t size_;
  std::uint64_t assembled_ = 0;
  Sha256 chunk_hash_;
  std::vector<std::byte> buffer_;
  ProgressPacer pacer_;
};

class DeltaRun {
 public:
  DeltaRun(const TransferContext& tc, const DeltaJob& job) : tc_(tc), job_(job) {}

  DeltaResult run() {
    std::error_code ec;
    const bool have_target = fs::is_regular_file(job_.target, ec);
    const bool have_temp = platform::regular_file_length(job_.temp).has_value();
    if (job_.size == 0 || (!have_target && !have_temp)) return {DeltaOutcome::NotTried, {}, {}};
    auto done = attempt(have_target, have_temp);
    if (done) return {DeltaOutcome::Done, std::move(summary_), std::move(*done)};
    // Taken back: the whole-file transfer plans and counts the file anew.
    tc_.progress->subtract(wire_);
    if (tc_.attempt_bytes) *tc_.attempt_bytes -= std::min<std::uint64_t>(*tc_.attempt_bytes, wire_);
    // What is known to be right stays for the whole-file transfer to resume.
    if (wrote_temp_) {
      std::error_code rm;
      if (kept_bytes_ > 0) fs::resize_file(job_.temp, kept_bytes_, rm);
      if (kept_bytes_ == 0 || rm) remove_temp_files({job_.temp});
    }
    if (cancelled()) return {DeltaOutcome::Cancelled, std::string(kCancelledMessage), {}};
    if (busy_) return {DeltaOutcome::Retry, done.error(), {}, false, busy_retry_after_};
    return {DeltaOutcome::Fallback, done.error(), {}, index_failed_};
  }

 private:
  bool cancelled() const { return tc_.stopped(); }

  void count_wire(std::uint64_t n) {
    wire_ += n;
    tc_.count(n);
  }

  // Fetches an index file at `url` with `fetch`, asking again after a
  // failure in passing; counts its bytes.
  template <class Fetch>
  auto fetch_with_retries(const std::string& url, Fetch&& fetch) -> decltype(fetch(nullptr, nullptr)) {
    decltype(fetch(nullptr, nullptr)) got;
    Attempts attempts(job_.index_attempts, [this] { return cancelled(); });
    for (;;) {
      bool transient = false;
      std::optional<std::chrono::seconds> retry_after;
      got = fetch(&transient, &retry_after);
      if (got || !transient || cancelled() || !attempts.fail()) break;
      (void)tc_.events.send(ev::LogLine{attempts.failure_line(url, got.error())});
      attempts.pause(attempts.next_wait(job_.retry_unit, retry_after).length);
    }
    if (!got) {
      if (!cancelled()) index_failed_ = true;
    } else {
      count_wire(got->wire_bytes);
    }
    return got;
  }

  std::expected<std::shared_ptr<const ChunkIndex>, std::string> fetch_index() {
    if (job_.index) return job_.index;
    auto got = fetch_with_retries(job_.index_url, [&](bool* transient, std::optional<std::chrono::seconds>* after) {
      return fetch_chunk_index(*tc_.http, job_.index_url, job_.index_sha256, job_.size, tc_.stall_timeout,
                               tc_.cancelled, transient, after);
    });
    if (!got) return std::unexpected(got.error());
    return std::make_shared<const ChunkIndex>(std::move(got->index));
  }

  // The leading pieces of an interrupted temporary file that are already
  // right: `count` pieces, `length(k)` bytes each, `right(k, bytes)` for each.
  template <class Length, class Right>
  std::size_t kept_prefix(std::size_t count, Length&& length, Right&& right, Sha256& whole) {
    const auto size = platform::regular_file_length(job_.temp).value_or(0);
    if (size == 0) return 0;
    auto opened = platform::open_regular_for_reading(job_.temp);
    if (!opened) return 0;
    File in(*opened);
    std::vector<std::byte> buf;
    std::size_t k = 0;
    std::uint64_t offset = 0;
    for (; k < count && offset + length(k) <= size; ++k) {
      const std::size_t len = length(k);
      buf.resize(len);
      if (std::fread(buf.data(), 1, len, in.get()) != len || !right(k, std::span<const std::byte>(buf))) break;
      whole.update(std::span<const std::byte>(buf));
      offset += len;
    }
    kept_bytes_ = offset;
    return k;
  }

  std::size_t kept_chunks(const ChunkIndex& index, Sha256& whole) {
    return kept_prefix(
        index.chunks.size(), [&](std::size_t k) { return index.chunks[k].length; },
        [&](std::size_t k, std::span<const std::byte> bytes) { return chunk_sha256(bytes) == index.chunks[k].sha256; },
        whole);
  }

  // What the assembly works from: the plan, and what checks the bytes.
  struct Prepared {
    DeltaPlan plan;
    std::size_t kept = 0;                     // leading plan chunks already right in the temporary file
    std::shared_ptr<const ChunkIndex> index;  // null with a tree
    std::vector<SpanCheck> spans;             // with a tree
    std::size_t first_span = 0;
  };

  std::expected<Prepared, std::string> prepare_index(bool have_target, bool have_temp, Sha256& whole) {
    auto fetched = fetch_index();
    if (!fetched) return std::unexpected(fetched.error());
    Prepared p;
    p.index = *fetched;
    const ChunkIndex* index = p.index.get();
    p.kept = have_temp ? kept_chunks(*index, whole) : 0;
    OldChunks old;
    if (have_target) {
      std::unordered_set<ChunkKey, ChunkKeyHash> wanted;
      for (std::size_t i = p.kept; i < index->chunks.size(); ++i) wanted.insert(index->chunks[i].xxh128);
      auto scanned = scan_old_copy(
          job_.target, *index,
          [&](std::uint64_t offset, const ChunkKey& key) {
            if (wanted.contains(key)) old.emplace(key, offset);
          },
          tc_.cancelled);
      if (!scanned) {
        if (cancelled()) return std::unexpected(scanned.error());
        old.clear();  // an unreadable old copy only means that nothing comes from it
      }
    }
    p.plan = plan_delta(*index, p.kept, old);
    return p;
  }

  std::expected<std::shared_ptr<const ChunkTree>, std::string> fetch_tree() {
    if (job_.tree) return job_.tree;
    auto got = fetch_with_retries(job_.tree_url, [&](bool* transient, std::optional<std::chrono::seconds>* after) {
      return fetch_chunk_tree(*tc_.http, job_.tree_url, job_.tree_sha256, job_.size, tc_.stall_timeout, tc_.cancelled,
                              transient, after);
    });
    if (!got) return std::unexpected(got.error());
    return std::make_shared<const ChunkTree>(std::move(got->tree));
  }

  std::size_t kept_spans(const ChunkTree& tree, Sha256& whole) {
    SpanHash hash;
    return kept_prefix(
        tree.spans.size(), [&](std::size_t k) { return tree.spans[k].length; },
        [&](std::size_t k, std::span<const std::byte> bytes) {
          hash.update(bytes);
          return hash.finish() == tree.spans[k].xxh128;
        },
        whole);
  }

  std::expected<Prepared, std::string> prepare_tree(bool have_target, bool have_temp, Sha256& whole) {
    auto fetched = fetch_tree();
    if (!fetched) return std::unexpected(fetched.error());
    const ChunkTree& tree = **fetched;
    Prepared p;
    p.first_span = have_temp ? kept_spans(tree, whole) : 0;
    p.kept = p.first_span;
    OldTree old;
    // Every leaf of the old copy, 16 bytes each; only those the opened spans
    // want go into the map.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> old_leaves;  // XXH3-64, offset
    if (have_target) {
      auto scanned = scan_file_tree(
          job_.target, tree.params,
          {[&](std::uint64_t offset, std::uint32_t, std::uint64_t key) { old_leaves.emplace_back(key, offset); },
           [&](std::uint64_t offset, const SpanRecord& span) { old.spans.emplace(span.xxh128, offset); }},
          tc_.cancelled);
      if (!scanned) {
        if (cancelled()) return std::unexpected(scanned.error());
        old = {};
        old_leaves.clear();
      }
    }
    // The leaves of the spans the old copy lacks, in as few ranges as lie
    // one after the other in the leaves file.
    const auto open = spans_to_open(tree, p.first_span, old);
    const auto at = leaf_offsets(tree);
    std::vector<ByteRange> wanted;
    for (const auto i : open) {
      const ByteRange r{at[i], at[i] + std::uint64_t{tree.spans[i].leaves} * kLeafRecordSize - 1};
      if (!wanted.empty() && wanted.back().last + 1 == r.first) wanted.back().last = r.last;
      else wanted.push_back(r);
    }
    std::unordered_map<std::size_t, std::vector<LeafRecord>> leaves;
    if (!wanted.empty() && !old_leaves.empty()) {
      RangeFetch rf;
      rf.http = tc_.http;
      rf.url = job_.leaves_url;
      rf.file_length = tree.leaf_count * kLeafRecordSize;
      rf.per_request = std::max<std::size_t>(ranges_per_request(), 1);
      rf.stall_timeout = tc_.stall_timeout;
      rf.cancelled = tc_.cancelled;
      rf.count_wire = [this](std::uint64_t n) { count_wire(n); };
      auto got = fetch_ranges_to_memory(rf, wanted);
      if (!got) {
        busy_ = got.error().busy;
        busy_retry_after_ = got.error().retry_after;
        return std::unexpected(fmt::format("блоки дерева: {}", got.error().text));
      }
      std::size_t w = 0;
      for (const auto i : open) {
        while (wanted[w].last < at[i]) ++w;
        const auto& bytes = (*got)[w];
        const auto from = static_cast<std::size_t>(at[i] - wanted[w].first);
        auto parsed =
            parse_span_leaves(std::string_view(bytes).substr(from, std::size_t{tree.spans[i].leaves} * kLeafRecordSize),
                              tree.spans[i], tree.params);
        if (!parsed) return std::unexpected(fmt::format("блоки дерева: {}", parsed.error()));
        leaves.emplace(i, std::move(*parsed));
      }
    }
    std::unordered_set<std::uint64_t> wanted_leaves;
    for (const auto& [i, records] : leaves)
      for (const auto& l : records) wanted_leaves.insert(l.xxh64);
    for (const auto& [key, offset] : old_leaves)
      if (wanted_leaves.contains(key)) old.leaves.emplace(key, offset);
    old_leaves = {};
    const auto planned = plan_tree_delta(tree, p.first_span, old, leaves);
    p.plan.chunks.reserve(planned.pieces.size());
    for (const auto& piece : planned.pieces)
      p.plan.chunks.push_back({piece.offset, piece.length, static_cast<ChunkPlan::From>(piece.from), piece.old_offset});
    p.plan.remote = planned.remote;
    p.plan.local_bytes = planned.local_bytes;
    p.plan.remote_bytes = planned.remote_bytes;
    p.spans.reserve(tree.spans.size());
    std::uint64_t end = 0;
    for (const auto& span : tree.spans) p.spans.push_back({end += span.length, span.xxh128});
    return p;
  }

  std::expected<std::string, std::string> attempt(bool have_target, bool have_temp) {
    Sha256 whole;
    auto prepared = !job_.index && !job_.tree_sha256.empty() ? prepare_tree(have_target, have_temp, whole)
                                                             : prepare_index(have_target, have_temp, whole);
    if (!prepared) return std::unexpected(prepared.error());
    const DeltaPlan& plan = prepared->plan;
    const std::size_t kept = prepared->kept;
    if (kept == 0 && plan.local_bytes == 0) return std::unexpected(std::string("на диске нет ни одного общего блока"));
    const auto requests = plan_range_requests(plan.remote, kRangesPerRequest);
    const std::uint64_t wire = wire_ + plan.remote_bytes;
    if (job_.whole_file_bytes > 0 && wire >= job_.whole_file_bytes)
      return std::unexpected(std::string("изменённые блоки не меньше целого файла"));
    if (job_.plan_wire_bytes) job_.plan_wire_bytes(wire);

    wrote_temp_ = true;
    // A prefix of right chunks outlives a pause or a restart like any partial download.
    if (tc_.resume_record) (void)write_resume_record(job_.temp, *tc_.resume_record);
    auto opened = platform::open_temp_for_writing(
        job_.temp, kept_bytes_ > 0 ? platform::TempWrite::Update : platform::TempWrite::Fresh);
    if (!opened) return std::unexpected(opened.error());
    File out(*opened);
    if (kept_bytes_ > 0) {
      std::error_code ec;
      fs::resize_file(job_.temp, kept_bytes_, ec);
      if (ec) return std::unexpected(ec.message());
      out.reset();
      opened = platform::open_temp_for_writing(job_.temp, platform::TempWrite::Append);
      if (!opened) return std::unexpected(opened.error());
      out.reset(*opened);
    }
    platform::RandomAccessFile old_file;
    if (plan.local_bytes > 0) {
      auto old_copy = platform::RandomAccessFile::open(job_.target);
      if (!old_copy) return std::unexpected(fmt::format("старая копия недоступна: {}", old_copy.error()));
      old_file = std::move(*old_copy);
    }
    Assembler asm_(tc_, prepared->index.get(), prepared->spans, prepared->first_span, plan, out.get(), old_file, whole,
                   kept, kept_bytes_, job_.size);
    std::deque<ByteRange> pending;
    for (const auto& group : requests) pending.insert(pending.end(), group.begin(), group.end());
    // Each answer brings at least one range or lowers the ranges per request,
    // but a server that answers every request with a sliver is not followed
    // for ever.
    const std::size_t most_requests = 2 * pending.size() + 16;
    std::size_t sent = 0;
    while (!pending.empty() && !asm_.complete()) {
      if (cancelled()) return std::unexpected(std::string(kCancelledMessage));
      if (++sent > most_requests) return std::unexpected(std::string("слишком много запросов диапазонов"));
      const std::size_t per = std::max<std::size_t>(ranges_per_request(), 1);
      const std::vector<ByteRange> group(pending.begin(),
                                         pending.begin() + static_cast<std::ptrdiff_t>(std::min(per, pending.size())));
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(group.size()));
      auto answer = fetch_ranges(group, asm_);
      if (!answer) return std::unexpected(answer.error());
      switch (*answer) {
        case Answer::Complete: break;
        case Answer::WholeFile: whole_file_answer_ = true; break;
        case Answer::Refused:
          // No byte of it was used: the same ranges, one per request.
          lower_ranges(1);
          pending.insert(pending.begin(), group.begin(), group.end());
          break;
        case Answer::TooMany:
          lower_ranges(group.size() / 2);
          pending.insert(pending.begin(), group.begin(), group.end());
          break;
        case Answer::Partly: {
          // What the answer held is in place; the rest is asked for again.
          lower_ranges(1);
          std::vector<ByteRange> rest;
          for (auto r : group) {
            if (r.last < asm_.pos()) continue;
            r.first = std::max(r.first, asm_.pos());
            rest.push_back(r);
          }
          if (rest.size() == group.size() && rest.front() == group.front())
            return std::unexpected(std::string("ответ на запрос диапазонов не содержал ни одного из них"));
          pending.insert(pending.begin(), rest.begin(), rest.end());
          break;
        }
      }
    }
    if (auto err = asm_.fill_until(job_.size)) return std::unexpected(*err);
    if (!asm_.complete()) return std::unexpected(std::string("файл собран не полностью"));
    // The plan left out the part headers of the answers.
    if (job_.plan_wire_bytes) job_.plan_wire_bytes(wire_);
    asm_.report(true);
    if (auto closed = close_written(out, tc_.out_of_space); !closed) return std::unexpected(closed.error());
    if (whole_file_answer_)
      summary_ = fmt::format("Сервер не поддерживает запросы диапазонов: {} получен целиком из ответа 200, по сети {}",
                             tc_.manifest_path, format_size(wire_));
    else
      summary_ =
          fmt::format("Дельта-обновление {}: по сети {} вместо {}, с диска {}", tc_.manifest_path, format_size(wire_),
                      format_size(job_.whole_file_bytes), format_size(plan.local_bytes + kept_bytes_));
    return whole.finish();
  }

  std::size_t ranges_per_request() const {
    return job_.ranges ? job_.ranges->per_request(job_.mirror) : own_ranges_per_request_;
  }
  void lower_ranges(std::size_t to) {
    own_ranges_per_request_ = std::min(own_ranges_per_request_, std::max<std::size_t>(to, 1));
    if (job_.ranges) job_.ranges->lower(job_.mirror, std::max<std::size_t>(to, 1));
  }

  // How one answer to a range request was used.
  enum class Answer {
    Complete,   // every range of the request
    WholeFile,  // a 200 to a single range: the rest of the file was read from it
    Refused,    // several ranges refused with the whole file: nothing read
    TooMany,    // several ranges refused with 416
    Partly,     // some leading ranges (a server that answers the first range only)
  };

  // One request for the ranges of `group`.
  std::expected<Answer, std::string> fetch_ranges(const std::vector<ByteRange>& group, Assembler& out) {
    const net::HttpRequest req = range_request(job_.file_url, group, tc_.stall_timeout, tc_.cancelled);

    std::optional<std::string> error;
    std::optional<ByteRangesReader> multipart;
    std::uint64_t part_left = 0, skip = 0;
    bool single = false;
    auto on_part = [&](const ContentRange& cr) -> std::optional<std::string> {
      if ((cr.total && *cr.total != job_.size) || cr.range.last >= job_.size)
        return fmt::format("сервер прислал диапазон {}-{} другого файла", cr.range.first, cr.range.last);
      if (auto err = out.fill_until(cr.range.first)) return err;
      skip = out.pos() > cr.range.first ? std::min(out.pos() - cr.range.first, cr.range.length()) : 0;
      part_left = cr.range.length();
      return std::nullopt;
    };
    auto on_data = [&](std::span<const std::byte> data) -> std::optional<std::string> {
      part_left -= std::min<std::uint64_t>(part_left, data.size());
      const auto s = static_cast<std::size_t>(std::min<std::uint64_t>(skip, data.size()));
      skip -= s;
      return out.write_remote(data.subspan(s));
    };
    // No answer is read past what its ranges can hold (see RangeAnswerLimits).
    const auto limits = range_answer_limits(group);
    std::optional<Answer> refused;
    bool whole_file = false;
    auto on_head = [&](const net::HttpResponse& head) -> bool {
      if (head.status == 200 && group.size() > 1) {
        refused = Answer::Refused;
        return false;
      }
      if (head.status == 416 && group.size() > 1) {
        refused = Answer::TooMany;
        return false;
      }
      if (head.status == 200) {
        // The whole file: what is assembled already is skipped, the rest
        // taken. No range is asked of this mirror again in this run.
        if (job_.ranges) job_.ranges->lower(job_.mirror, 0);
        if (auto err = out.fill_until(out.pos())) {
          error = err;
          return false;
        }
        whole_file = true;
        skip = out.pos();
        part_left = job_.size - out.pos();
        return true;
      }
      if (head.status != 206) {
        error = fmt::format("HTTP {} на запрос диапазонов", head.status);
        busy_ = busy_status(head.status);
        busy_retry_after_ = net::retry_after_of(head);
        return false;
      }
      if (head.encoded()) {
        // An encoded part holds no bytes of the file at their places: the
        // mirror is taken to serve no ranges.
        if (job_.ranges) job_.ranges->lower(job_.mirror, 0);
        error = "сервер сжимает ответы на запросы диапазонов";
        return false;
      }
      if (auto boundary = byteranges_boundary(head.header("content-type").value_or(""))) {
        if (head.content_length().value_or(0) > limits.multipart) {
          error = range_answer_too_long_text(limits.multipart);
          return false;
        }
        multipart.emplace(*boundary, on_part, on_data, limits.parts, limits.multipart);
        return true;
      }
      auto cr = parse_content_range(head.header("content-range").value_or(""));
      if (!cr) {
        error = "ответ 206 без Content-Range";
        return false;
      }
      if (cr->range.length() > limits.single_part || head.content_length().value_or(0) > limits.single_part) {
        error = range_answer_too_long_text(limits.single_part);
        return false;
      }
      single = true;
      error = on_part(*cr);
      return !error;
    };
    auto on_chunk = [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
      if (cancelled()) return std::string(kCancelledMessage);
      if (tc_.limiter && !tc_.limiter->consume(chunk.size(), tc_.cancelled)) return std::string(kCancelledMessage);
      // Counted as read, whatever becomes of it.
      count_wire(chunk.size());
      if (multipart) return multipart->feed(chunk);
      if (whole_file) {
        const auto s = static_cast<std::size_t>(std::min<std::uint64_t>(skip, chunk.size()));
        skip -= s;
        chunk = chunk.subspan(s);
        if (chunk.size() > part_left) return std::string("сервер прислал данные за концом файла");
        part_left -= chunk.size();
        return out.write_remote(chunk);
      }
      if (chunk.size() > part_left) return std::string("сервер прислал больше байт, чем в диапазоне");
      return on_data(chunk);
    };
    auto res = tc_.http->send_streamed(req, on_head, on_chunk);
    if (refused) return *refused;
    if (error) return std::unexpected(*error);
    if (!res) return std::unexpected(res.error());
    if (whole_file) {
      if (part_left != 0 || !out.complete())
        return std::unexpected(std::string("ответ на запрос диапазонов оборвался"));
      return Answer::WholeFile;
    }
    if (multipart ? !multipart->finished() : (!single || part_left != 0))
      return std::unexpected(std::string("ответ на запрос диапазонов оборвался"));
    // A part is missing when the next range lies at or past the end of what
    // the answer brought.
    if (out.pos() <= group.back().last) return Answer::Partly;
    return Answer::Complete;
  }

  const TransferContext& tc_;
  const DeltaJob& job_;
  std::uint64_t wire_ = 0;
  std::uint64_t kept_bytes_ = 0;
  bool wrote_temp_ = false;
  bool index_failed_ = false;
  std::size_t own_ranges_per_request_ = kRangesPerRequest;
  bool whole_file_answer_ = false;
  bool busy_ = false;                                     // a range request met 408, 429 or 5xx
  std::optional<std::chrono::seconds> busy_retry_after_;  // a 200 to a single range brought the rest of the file
  std::string summary_;
};

}  // namespace

DeltaResult fetch_with_delta(const TransferContext& tc, const DeltaJob& job) { return DeltaRun(tc, job).run(); }

}  // namespace launcher::patcher
