#include "patcher/local_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/channel.h"
#include "core/crash.h"
#include "core/i18n.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "net/source_label.h"
#include "patcher/delta/chunk_scan.h"
#include "patcher/file_state_cache.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "platform/platform.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

unsigned hash_worker_count(unsigned p) {
  if (p == 0) return 2;
  if (p <= 2) return 1;
  if (p <= 4) return 2;
  if (p <= 8) return 4;
  if (p <= 12) return 6;
  if (p <= 16) return 8;
  if (p <= 24) return 10;
  return 12;
}

unsigned metadata_reader_count(unsigned p) { return std::clamp(p / 2, 1u, 4u); }

namespace {
constexpr std::string_view kBefore1970 = "время изменения раньше 1970 года";
// How often a full check waiting for a hash looks at the cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(50);
}  // namespace

namespace {

std::uint64_t now_unix_sec() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

struct HashJob {
  std::size_t index;
  fs::path path;
  std::shared_ptr<const ChunkIndex> chunks;  // read along it, when set
};
// The file's SHA-256, or nullopt when read along its chunk index it showed
// itself to differ.
using Verdict = std::optional<std::string>;
struct HashResult {
  std::size_t index;
  std::expected<Verdict, std::string> digest;
};

std::expected<Verdict, std::string> judge_content(const fs::path& path, const ChunkIndex* chunks,
                                                  const std::function<bool()>& cancelled) {
  if (!chunks) {
    auto d = hash_file_sha256(path, cancelled);
    if (!d) return std::unexpected(d.error());
    return Verdict(std::move(*d));
  }
  auto compared = compare_with_index(path, *chunks, cancelled);
  if (!compared) return std::unexpected(compared.error());
  return std::move(compared->sha256);
}

// One hash task: the cancel flag first, then the file.
HashResult run_hash_job(const HashJob& job, const std::function<bool()>& cancelled) {
  HashResult r{job.index, {}};
  if (cancelled()) {
    r.digest = std::unexpected(std::string(kCancelledMessage));
    return r;
  }
  try {
    auto d = judge_content(job.path, job.chunks.get(), cancelled);
    if (d) r.digest = std::move(*d);
    else if (d.error() == kCancelledMessage) r.digest = std::unexpected(std::move(d.error()));
    else r.digest = std::unexpected(fmt::format("Ошибка хеширования: {}", d.error()));
  } catch (const std::exception& ex) {
    r.digest = std::unexpected(fmt::format("Ошибка потока хеширования: {}", ex.what()));
  }
  return r;
}

// What the common steps need of one file: the path rules' message for a
// manifest path that does not resolve, else what one metadata read found
// (nullopt: missing or unreadable).
struct FileMetadata {
  std::optional<std::string> path_error;
  std::optional<platform::FileStat> stat;
};

FileMetadata read_metadata(const fs::path& game_dir, const FileEntry& e) {
  auto local = resolve_local_path(game_dir, e.path);
  if (!local) return {std::move(local.error()), std::nullopt};
  return {std::nullopt, platform::file_stat(*local)};
}

// The same read relative to the open game folder: no full path is built.
FileMetadata read_metadata(const platform::FolderFileStat& game_dir, const FileEntry& e) {
  auto clean = sanitize_manifest_path(e.path);
  if (!clean) return {std::move(clean.error()), std::nullopt};
  return {std::nullopt, game_dir.stat(*clean)};
}

// What a quick check needs of one file, made ready ahead of it: the
// metadata, the file's status event, and whether the cache vouches for the
// file as read (then nothing else is to be done for it but the events).
struct PreparedFile {
  FileMetadata metadata;
  std::optional<HostEvent> status;
  bool vouched = false;
};

// Prepares the manifest's files ahead of the quick check on a few threads.
// The files go in blocks: reader r takes blocks r, r + readers, ... in
// order, so the blocks come ready about in the order the check takes them.
// The check takes each file's result in order, so its events and decisions
// come exactly as with reads of its own.
class ReadAhead {
 public:
  // Files per block: a hand-over (and a wake-up at most) per block, not per file.
  static constexpr std::size_t kBlock = 256;
  // Fills in the status and the verdict of a file whose metadata is read; on
  // the readers' threads, beside each other.
  using Prepare = std::function<void(std::size_t, PreparedFile&)>;

  ReadAhead(const fs::path& game_dir, const std::vector<FileEntry>& files, unsigned readers, Prepare prepare)
      : blocks_((files.size() + kBlock - 1) / kBlock),
        items_(blocks_),
        ready_(std::make_unique<std::atomic<bool>[]>(blocks_)),
        prepare_(std::move(prepare)) {
    readers = std::max(1u, static_cast<unsigned>(std::min<std::size_t>(readers, blocks_)));
    workers_.reserve(readers);
    for (unsigned r = 0; r < readers; ++r)
      workers_.emplace_back([this, game_dir, &files, r, readers](std::stop_token stop) {
        const crash::ThreadSignalStack signal_stack;
        const platform::FolderFileStat folder(game_dir);
        for (std::size_t b = r; b < blocks_ && !stop.stop_requested(); b += readers) {
          const std::size_t first = b * kBlock, end = std::min(files.size(), first + kBlock);
          // Each block's room is made by its reader, beside the others.
          items_[b] = std::make_unique<PreparedFile[]>(end - first);
          for (std::size_t i = first; i < end; ++i) {
            auto& item = items_[b][i - first];
            try {
              item.metadata = read_metadata(folder, files[i]);
              prepare_(i, item);
            } catch (const std::exception& ex) {
              item = PreparedFile{FileMetadata{std::string(ex.what()), std::nullopt}, std::nullopt, false};
            }
          }
          {
            const std::lock_guard lock(mu_);
            ready_[b].store(true, std::memory_order_release);
          }
          read_.notify_all();
        }
      });
  }

  // The result for file i, once read; the caller takes it over. The flag is
  // read without the lock once its block is ready; a wait takes the lock the
  // readers set it under, so no wake-up falls between the test and the wait.
  // (Not std::atomic::wait: where it has no futex, as in the Windows build,
  // GCC 12's version can miss a wake-up and sleep for ever.)
  PreparedFile take(std::size_t i) {
    auto& ready = ready_[i / kBlock];
    if (!ready.load(std::memory_order_acquire)) {
      std::unique_lock lock(mu_);
      read_.wait(lock, [&] { return ready.load(std::memory_order_acquire); });
    }
    return std::move(items_[i / kBlock][i % kBlock]);
  }

 private:
  std::size_t blocks_;
  std::vector<std::unique_ptr<PreparedFile[]>> items_;
  std::unique_ptr<std::atomic<bool>[]> ready_;
  Prepare prepare_;
  std::mutex mu_;
  std::condition_variable read_;
  std::vector<std::jthread> workers_;  // declared last: asked to stop and joined first
};

// State of one check: the events it sends and the cache it updates.
class Checker {
 public:
  Checker(const PatcherContext& ctx, const Manifest& m, const std::string& language, const std::string& label,
          const LocalCheckOptions& options)
      : ctx_(ctx),
        options_(options),
        m_(m),
        // The status line with the source filled in once; the path goes in per file,
        // as the translation would place it.
        status_template_(i18n::translate(language, "launcherFileCheckingStatus", {{"server", label}})),
        label_(label),
        total_(m.files.size()) {}

  // A file of the manifest's length, to be judged by its content.
  struct Candidate {
    std::int64_t modified_unix_sec = 0;
  };

  FileStateCache cache;
  bool cache_changed = false;  // since it was read
  std::vector<std::pair<std::size_t, FileEntry>> result;

  ev::StatusText status_event(const FileEntry& e) const {
    return ev::StatusText{text::replace_all(status_template_, "{path}", e.path),
                          "launcherFileCheckingStatus",
                          {{"server", label_}, {"path", e.path}}};
  }
  void status(const FileEntry& e) const { ctx_.send(status_event(e)); }
  // For the readers ahead: the status event, and the cache's verdict on the
  // metadata as read (the cache is only read while they run).
  void prepare(std::size_t i, PreparedFile& file) const {
    const auto& e = m_.files[i];
    file.status = status_event(e);
    const auto& st = file.metadata.stat;
    file.vouched = !file.metadata.path_error && st && st->type == platform::FileStat::Type::Regular &&
                   st->size == e.size && st->modified_unix_sec >= 0 &&
                   cache.vouches_for(e.path, e.size, static_cast<std::uint64_t>(st->modified_unix_sec), e.sha256);
  }
  void file_done() {
    ++done_;
    const double pct = static_cast<double>(done_) / static_cast<double>(total_) * 100.0;
    ctx_.send(ev::Progress{static_cast<float>(std::clamp(pct, 0.0, 100.0)), 0.0f});
  }
  void needs_update(std::size_t i) {
    if (defer_cache_changes_) deferred_.emplace_back(i, std::nullopt);
    else if (cache.entries.erase(m_.files[i].path) > 0) cache_changed = true;
    result.emplace_back(i, m_.files[i]);
  }
  // While readers look records up, changes to the cache wait; each concerns
  // the record of the file judged then, which no later step looks at.
  void defer_cache_changes() { defer_cache_changes_ = true; }
  void apply_deferred_cache_changes() {
    defer_cache_changes_ = false;
    for (auto& [i, state] : deferred_) {
      const auto& path = m_.files[i].path;
      if (state) {
        cache.entries[path] = std::move(*state);
        cache_changed = true;
      } else if (cache.entries.erase(path) > 0) {
        cache_changed = true;
      }
    }
    deferred_.clear();
  }
  // The chunk index to read file i along: only for a file that the cache
  // last saw at another digest, which most likely changed with the release.
  std::shared_ptr<const ChunkIndex> index_for(std::size_t i) const {
    const auto& e = m_.files[i];
    if (!options_.chunk_index || (!e.chunk_index_sha256 && !e.chunk_tree_sha256)) return nullptr;
    const auto seen = cache.entries.find(e.path);
    if (seen == cache.entries.end() || seen->second.sha256 == e.sha256) return nullptr;
    return options_.chunk_index(e);
  }
  // A verdict on file i: intact, differing by its digest, or differing from
  // its chunk index (which its download can use).
  std::expected<void, std::string> judged(std::size_t i, const Candidate& file, const Verdict& digest,
                                          const std::shared_ptr<const ChunkIndex>& chunks) {
    const auto& e = m_.files[i];
    if (digest && *digest == e.sha256) {
      const auto t = cache_time(i, file);
      if (!t) return std::unexpected(t.error());
      record_intact(i, *t, *digest);
      return {};
    }
    // A tree's span view is no index for the download (the tree itself is in the store).
    if (!digest && options_.found_indexes && chunks && !chunks->spans_only && e.chunk_index_sha256)
      options_.found_indexes->put(*e.chunk_index_sha256, chunks);
    needs_update(i);
    return {};
  }
  void record_intact(std::size_t i, std::uint64_t modified, const std::string& digest) {
    const auto& e = m_.files[i];
    CachedFileState state{e.size, modified, digest, now_unix_sec()};
    if (defer_cache_changes_) {
      deferred_.emplace_back(i, std::move(state));
      return;
    }
    cache.entries[e.path] = std::move(state);
    cache_changed = true;
  }

  // The local path of a file whose manifest path resolved before.
  fs::path local_path(std::size_t i) const { return resolve_local_path(game_dir_, m_.files[i].path).value(); }

  // The steps every file goes through first, on one metadata read that serves
  // as the existence test too. Returns the file when it has the manifest's
  // length; nullopt when it was listed already.
  std::expected<std::optional<Candidate>, std::string> common_steps(std::size_t i) {
    return common_steps(i, read_metadata(game_dir_, m_.files[i]));
  }
  std::expected<std::optional<Candidate>, std::string> common_steps(std::size_t i, FileMetadata metadata) {
    const auto& e = m_.files[i];
    if (metadata.path_error) return std::unexpected(std::move(*metadata.path_error));
    const auto& st = metadata.stat;
    // A folder or special file where the file should be needs an update like a
    // missing file: its download then fails for this file alone, by name.
    if (!st || st->type != platform::FileStat::Type::Regular || st->size != e.size) {
      needs_update(i);
      file_done();
      return std::optional<Candidate>{};
    }
    return std::optional<Candidate>{Candidate{st->modified_unix_sec}};
  }

  // The time the metadata read found, as the cache keeps it.
  std::expected<std::uint64_t, std::string> cache_time(std::size_t i, const Candidate& file) const {
    if (file.modified_unix_sec < 0)
      return std::unexpected(
          fmt::format("Некорректное время изменения {}: {}", path_to_utf8(local_path(i)), kBefore1970));
    return static_cast<std::uint64_t>(file.modified_unix_sec);
  }

  // `ahead`: files prepared on other threads; nullptr: read here.
  std::expected<void, std::string> quick(ReadAhead* ahead) {
    for (std::size_t i = 0; i < total_; ++i) {
      if (ctx_.cancelled()) return std::unexpected(std::string(kCancelledMessage));
      const auto& e = m_.files[i];
      std::optional<Candidate> candidate;
      if (ahead) {
        auto file = ahead->take(i);
        if (file.status) ctx_.send(std::move(*file.status));
        else status(e);
        if (file.vouched) {
          file_done();
          continue;
        }
        auto local = common_steps(i, std::move(file.metadata));
        if (!local) return std::unexpected(local.error());
        if (!*local) continue;
        candidate = **local;
      } else {
        status(e);
        auto local = common_steps(i);
        if (!local) return std::unexpected(local.error());
        if (!*local) continue;
        candidate = **local;
      }
      const auto t = cache_time(i, *candidate);
      if (!t) return std::unexpected(t.error());
      if (!cache.vouches_for(e.path, e.size, *t, e.sha256)) {
        const auto chunks = index_for(i);
        auto judged_here = run_hash_job(HashJob{i, local_path(i), chunks}, [this] { return ctx_.cancelled(); });
        if (!judged_here.digest) return std::unexpected(judged_here.digest.error());
        if (auto j = judged(i, *candidate, *judged_here.digest, chunks); !j) return j;
      }
      file_done();
    }
    return {};
  }

  std::expected<void, std::string> full(unsigned processors) {
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(hash_worker_count(processors), total_));
    ctx_.log_line(fmt::format("Full Check: локальная проверка SHA256 в {} поток(ов)", workers));
    auto [job_tx, job_rx] = make_channel<HashJob>();
    auto [res_tx, res_rx] = make_channel<HashResult>();
    auto cancel = ctx_.cancel;
    auto cancelled = [&cancel] { return cancel && cancel->load(); };
    // One worker: the check's own thread hashes, as in quick mode. The order of
    // events and checks is the same, without two thread hand-overs per file.
    const bool on_this_thread = workers == 1;
    // A check that ends early stops the hashes still running (each looks at
    // its stop token between blocks) and waits for their threads on the way
    // out: no hash outlives the check.
    Receiver<HashJob> shared_jobs = std::move(job_rx);
    std::mutex jobs_mu;
    std::vector<std::jthread> hashers;
    // On every way out (an exception too): dropping the job sender lets the
    // idle workers end, the busy ones are told to stop, and all of them are
    // waited for.
    struct StopHashers {
      Sender<HashJob>& jobs;
      std::vector<std::jthread>& threads;
      ~StopHashers() {
        jobs = Sender<HashJob>();
        for (auto& t : threads) t.request_stop();
        threads.clear();
      }
    } stop_hashers{job_tx, hashers};
    if (!on_this_thread) {
      hashers.reserve(workers);
      for (unsigned w = 0; w < workers; ++w) {
        hashers.emplace_back([&shared_jobs, &jobs_mu, res_tx, cancel](std::stop_token stop) {
          const crash::ThreadSignalStack signal_stack;
          const std::function<bool()> stopped = [&stop, &cancel] {
            return stop.stop_requested() || (cancel && cancel->load());
          };
          for (;;) {
            std::optional<HashJob> job;
            {
              std::lock_guard lock(jobs_mu);
              job = shared_jobs.recv();
            }
            if (!job) return;
            res_tx.send(run_hash_job(*job, stopped));
          }
        });
      }
    }
    std::optional<HashResult> finished_here;
    auto submit = [&](HashJob job) {
      if (on_this_thread) finished_here = run_hash_job(job, cancelled);
      else job_tx.send(std::move(job));
    };
    // The next result, or the cancellation noticed while waiting for it.
    auto next_result = [&]() -> std::expected<std::optional<HashResult>, std::string> {
      if (on_this_thread) return std::exchange(finished_here, std::nullopt);
      for (;;) {
        if (auto r = res_rx.recv_for(kCancelPoll)) return r;
        if (ctx_.cancelled()) return std::unexpected(std::string(kCancelledMessage));
        if (res_rx.closed()) return std::optional<HashResult>{};
      }
    };
    std::vector<Candidate> candidates(total_);
    std::vector<std::shared_ptr<const ChunkIndex>> chunks(total_);
    std::size_t next = 0, running = 0;
    for (;;) {
      while (running < workers && next < total_) {
        if (ctx_.cancelled()) return std::unexpected(std::string(kCancelledMessage));
        const std::size_t i = next++;
        status(m_.files[i]);
        auto local = common_steps(i);
        if (!local) return std::unexpected(local.error());
        if (!*local) continue;
        candidates[i] = **local;
        chunks[i] = index_for(i);
        submit(HashJob{i, local_path(i), chunks[i]});
        ++running;
      }
      if (running == 0) break;
      auto waited = next_result();
      if (!waited) return std::unexpected(waited.error());
      auto& r = *waited;
      if (!r) return std::unexpected(std::string("Ошибка задачи проверки: поток проверки завершился"));
      --running;
      if (!r->digest) return std::unexpected(r->digest.error());
      const auto& e = m_.files[r->index];
      status(e);
      if (auto j = judged(r->index, candidates[r->index], *r->digest, chunks[r->index]); !j) return j;
      file_done();
    }
    return {};
  }

 private:
  const PatcherContext& ctx_;
  const LocalCheckOptions& options_;
  const Manifest& m_;
  const fs::path game_dir_ = ctx_.game_dir();
  std::string status_template_;
  std::string label_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool defer_cache_changes_ = false;
  // Per file judged while deferred: its new record, or nullopt for none.
  std::vector<std::pair<std::size_t, std::optional<CachedFileState>>> deferred_;
};

}  // namespace

std::optional<fs::path> check_cache_path(const PatcherContext& ctx, const LocalCheckOptions& options) {
  const LauncherSettings settings = ctx.settings ? ctx.settings->get() : LauncherSettings{};
  if (!settings.cache_in_appdata) return std::nullopt;
  return options.cache_path ? options.cache_path : file_state_cache_path();
}

std::expected<std::vector<FileEntry>, std::string> check_local_files(const PatcherContext& ctx,
                                                                     const Manifest& manifest, bool full_scan,
                                                                     const LocalCheckOptions& options) {
  if (manifest.files.empty()) return std::vector<FileEntry>{};
  const LauncherSettings settings = ctx.settings ? ctx.settings->get() : LauncherSettings{};
  const std::string label = net::source_label(ctx.source(), ctx.mirrors, settings.language);
  const std::optional<fs::path> cache_path = check_cache_path(ctx, options);

  Checker checker(ctx, manifest, settings.language, label, options);
  const unsigned processors = options.processors.value_or(platform::reported_processor_count());
  // A cache read whole from its file that the check leaves as it was is
  // not written again (an 11 MB file for 50,000 files).
  bool cache_on_disk = false;
  if (cache_path) {
    if (auto read = options.read_cache ? options.read_cache(*cache_path) : read_file_state_cache(*cache_path)) {
      checker.cache = std::move(*read);
      cache_on_disk = true;
    }
  }
  // A quick check spends most of its time on metadata reads and cache
  // look-ups; with a second processor they go on beside it.
  std::optional<ReadAhead> ahead;
  if (!full_scan && processors >= 2) {
    checker.defer_cache_changes();
    ahead.emplace(ctx.game_dir(), manifest.files, metadata_reader_count(processors),
                  [&checker](std::size_t i, PreparedFile& file) { checker.prepare(i, file); });
  }

  auto outcome = full_scan ? checker.full(processors) : checker.quick(ahead ? &*ahead : nullptr);
  ahead.reset();
  checker.apply_deferred_cache_changes();
  if (!outcome) return std::unexpected(outcome.error());

  if (cache_path) {
    const bool pruned = checker.cache.prune(now_unix_sec()) > 0;
    if (!cache_on_disk || checker.cache_changed || pruned) {
      if (auto saved = save_file_state_cache(checker.cache, *cache_path); !saved)
        ctx.log_line(fmt::format("Не удалось сохранить кэш проверки: {}", saved.error()));
    }
  }
  auto& listed = checker.result;
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FileEntry> out;
  out.reserve(listed.size());
  std::uint64_t bytes = 0;
  for (auto& [i, e] : listed) {
    bytes += download_size(e);
    out.push_back(std::move(e));
  }
  if (out.empty()) {
    ctx.send(ev::StatusText{"Все файлы актуальны"});
  } else {
    ctx.send(ev::StatusText{fmt::format("Требуется обновление: {} файлов ({})", out.size(), format_size(bytes)),
                            "launcherUpdateNeeded",
                            {{"count", std::to_string(out.size())}, {"size", format_size(bytes)}}});
    ctx.log_line(fmt::format("К загрузке: {} файлов, {}", out.size(), format_size(bytes)));
  }
  return out;
}

}  // namespace launcher::patcher
