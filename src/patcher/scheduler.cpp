/*
 * Runs the download phase as one loop that owns the queue and makes every decision, while worker
 * threads only run a task and send its outcome back through a channel. The loop starts tasks up to
 * the parallel limit, takes one outcome at a time, and then finishes the file, queues it again,
 * parks it until the network returns, gives it up or ends the phase. Tasks hold references to the
 * context and the shared state, so they must be drained before the phase records its results and
 * returns.
 */
#include "patcher/scheduler.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/channel.h"
#include "core/crash.h"
#include "core/i18n.h"
#include "core/messages.h"
#include "core/update_source.h"
#include "net/source_label.h"
#include "patcher/delta/delta_download.h"
#include "patcher/disk_space.h"
#include "patcher/freshness.h"
#include "patcher/installed_release.h"
#include "patcher/local_check.h"
#include "patcher/mirror_switch.h"
#include "platform/platform.h"

namespace launcher::patcher {

// The result is at least 1, which the loop in download_files relies on: with 0 no task could start
// and the queue would never empty. A setting of 20 gives 10 on 12 processors, and 4 when the
// processor count is unknown (0).
unsigned parallel_downloads(std::uint64_t max_parallel_downloads, unsigned processors) {
  unsigned cap = 4;
  if (processors >= 17) cap = 14;
  else if (processors >= 13) cap = 12;
  else if (processors >= 9) cap = 10;
  else if (processors >= 5) cap = 8;
  if (max_parallel_downloads == 0) return 1;
  // The minimum is taken in 64 bits before narrowing; a setting of 4294967296 cast first would
  // become 0.
  return static_cast<unsigned>(std::min<std::uint64_t>(max_parallel_downloads, cap));
}

namespace {

// Upper bound on one wait of the loop, and so on how long a cancel can go unnoticed while it waits
// for an outcome or for the network.
constexpr auto kWaitStep = std::chrono::milliseconds(200);
constexpr std::string_view kUnknownTaskFailure = "неизвестная ошибка задачи загрузки";

struct TaskEnd {
  std::uint64_t id = 0;
  FileOutcome outcome;
};

// The running tasks of one phase: one thread each. Every thread is joined
// before the phase returns, so a task never outlives the context it reads.
class TaskSet {
 public:
  // Worker threads share the sending end; the receiving end is read by the phase's own thread
  // through wait_next.
  TaskSet() {
    auto [tx, rx] = make_channel<TaskEnd>();
    tx_ = std::move(tx);
    rx_ = std::move(rx);
  }
  // Tasks that poll the token see the stop before the joins begin; clearing the map then blocks
  // until each thread has returned.
  ~TaskSet() {
    stop_.request_stop();
    threads_.clear();  // joins
  }

  std::stop_token token() const { return stop_.get_token(); }
  std::size_t running() const { return threads_.size(); }
  void stop_all() { stop_.request_stop(); }

  // Starts `task` for `entry`; a thread that cannot be started ends at once
  // as a fatal outcome.
  void start(const FileTaskFn& task, const PatcherContext& ctx, const FileEntry& entry, const FileTaskShared& shared) {
    // The entry is captured by value because the caller pops it from the queue right after this
    // call. The task, context and shared state are captured by reference and must outlive the
    // thread. Ids are never reused within a set, so an end always matches its own thread.
    const std::uint64_t id = next_id_++;
    try {
      threads_.emplace(id, std::jthread([this, id, &task, &ctx, entry, &shared] {
                         const crash::ThreadSignalStack signal_stack;
                         FileOutcome outcome;
                         // An exception leaving a thread function would terminate the process, so
                         // it is reported and turned into a fatal outcome, which ends the phase in
                         // the ordinary way.
                         try {
                           outcome = task(ctx, entry, shared);
                         } catch (const std::exception& e) {
                           crash::report_panic(crash::here(), e.what());
                           outcome = {FileOutcomeKind::Fatal, entry, e.what()};
                         } catch (...) {
                           crash::report_panic(crash::here(), kUnknownTaskFailure);
                           outcome = {FileOutcomeKind::Fatal, entry, std::string(kUnknownTaskFailure)};
                         }
                         // Sending is the thread's last step, so the join in wait_next has next to
                         // nothing left to wait for.
                         tx_.send(TaskEnd{id, std::move(outcome)});
                       }));
    } catch (const std::exception& e) {
      // The empty thread keeps the id in the map, so running() counts this failed start until
      // wait_next collects its outcome like any other.
      tx_.send(TaskEnd{id, {FileOutcomeKind::Fatal, entry, e.what()}});
      threads_.emplace(id, std::jthread());
    }
  }

  // The next task that ended, waiting at most `timeout`; its thread is joined.
  std::optional<FileOutcome> wait_next(std::chrono::milliseconds timeout) {
    auto end = rx_.recv_for(timeout);
    if (!end) return std::nullopt;
    threads_.erase(end->id);  // the thread has sent its last word: joins at once
    return std::move(end->outcome);
  }

  // Stops every task and waits, step by step, until all have ended.
  void stop_and_drain() {
    // Outcomes that arrive during the drain are dropped, so a caller must have settled the phase's
    // result before calling this.
    stop_.request_stop();
    while (!threads_.empty()) (void)wait_next(kWaitStep);
  }

 private:
  // Members are destroyed in reverse order: the threads go before the channel they send into.
  std::stop_source stop_;
  Sender<TaskEnd> tx_;
  Receiver<TaskEnd> rx_;
  std::map<std::uint64_t, std::jthread> threads_;
  std::uint64_t next_id_ = 0;
};

}  // namespace

std::expected<void, std::string> download_files(const PatcherContext& ctx, const Manifest& manifest,
                                                const std::vector<FileEntry>& files, const SchedulerOptions& options) {
  // Nothing to do is a success without any event or cache record.
  if (files.empty()) return {};

  ctx.send(ev::Progress{0, 0});
  std::uint64_t total_bytes = 0;
  for (const auto& f : files) total_bytes += download_size(f);
  const auto files_total = static_cast<std::int32_t>(files.size());

  // A snapshot: language, parallel limit and cache choice stay fixed for the phase, while the
  // speed limit is read again from the settings cell as transfers run.
  const LauncherSettings settings = ctx.settings ? ctx.settings->get() : LauncherSettings{};
  FileTaskShared shared;
  std::optional<std::filesystem::path> cache_path;
  if (settings.cache_in_appdata) cache_path = options.cache_path ? options.cache_path : file_state_cache_path();
  // The list of verified files exists only together with a cache path, which is why the record
  // step may test the one and dereference the other.
  if (cache_path) shared.verified = std::make_shared<VerifiedDownloads>();
  // Every way out of the phase records what it wrote, once its tasks have ended.
  const auto record = [&](std::expected<void, std::string> outcome) {
    // A failed save is only logged: the outcome of the phase passes through unchanged, since the
    // files themselves are already in place.
    if (shared.verified) {
      if (auto saved = save_download_records(ctx.game_dir(), shared.verified->take(), *cache_path, unix_now()); !saved)
        ctx.log_line(fmt::format("Не удалось сохранить кэш проверки: {}", saved.error()));
    }
    return outcome;
  };
  shared.base_url = manifest.base_url;
  shared.language = settings.language;
  shared.progress = std::make_shared<DownloadProgress>(total_bytes);
  shared.progress->transfer_template = i18n::translate(settings.language, "launcherTransferProgress");
  shared.files_done = std::make_shared<std::atomic<std::int32_t>>(0);
  shared.files_total = files_total;
  // One budget for every transfer of the phase, following the setting as it changes.
  shared.limiter = std::make_shared<RateLimiter>([settings_cell = ctx.settings] {
    // Without a settings cell the rate is 0, meaning unlimited; a setting of 512 KiB gives 524288
    // bytes per second.
    return settings_cell ? speed_limit_bytes(settings_cell->get().download_speed_limit_kib) : 0;
  });
  // Also what the phase learns of indexes: one that cannot be had is not
  // fetched again in the file's later cycles.
  shared.chunk_indexes = options.chunk_indexes ? options.chunk_indexes : std::make_shared<ChunkIndexStore>();
  shared.range_support = std::make_shared<RangeSupport>(kRangesPerRequest);
  shared.retry_unit = options.retry_unit;
  shared.verify_retry_pause = options.verify_retry_pause;
  ctx.send(ev::FilesCount{0, files_total});
  shared.source_label = net::source_label(ctx.source(), ctx.mirrors, settings.language);

  const unsigned parallel = parallel_downloads(settings.max_parallel_downloads,
                                               options.processors.value_or(platform::reported_processor_count()));
  ctx.log_line(fmt::format("Параллельные загрузки: {}", parallel));

  const FileTaskFn task = options.task ? options.task : FileTaskFn(&update_file);
  // Declared after the task function and the shared state on purpose: it is destroyed first,
  // joining the threads that still refer to both.
  TaskSet tasks;
  shared.stop = tasks.token();

  std::deque<FileEntry> queue(files.begin(), files.end());
  // Failure bookkeeping by path: the cycle count decides when to give up, the last error feeds the
  // log, and `problems` holds files that failed and have not succeeded since.
  std::unordered_map<std::string, int> failure_cycles;
  std::unordered_map<std::string, std::string> last_errors;
  std::set<std::string> problems;
  std::set<std::string> done;
  std::vector<std::pair<std::string, std::string>> given_up;
  bool notice_sent = false;

  // The phase's own source: another mirror may take over from the first.
  shared.source = std::make_shared<ActiveSourceCell>(ctx.source());
  const std::string release_digest = manifest_digest(manifest);
  const MirrorManifestFn mirror_manifest = [&](const std::string& source) -> std::expected<Manifest, std::string> {
    if (options.mirror_manifest) return options.mirror_manifest(source);
    // What the fetch logs concerns the probe only.
    auto [quiet, unheard] = make_channel<HostEvent>();
    return fetch_manifest_from(source, ctx.config.server.manifest_public_key, ctx.http, quiet);
  };

  // Waiting through a network drop: the files that met no answer wait here
  // until `retry_at` while `pausing`; `silent_since` is when the phase last had an answer.
  const NetworkWait& network = options.network_wait;
  std::vector<FileEntry> waiting;
  std::chrono::steady_clock::time_point retry_at{};
  bool pausing = false;
  std::chrono::steady_clock::time_point silent_since{};
  bool silent = false;
  int wait_round = 0;
  // Bytes received when the last wait began; a higher count later proves that the network worked
  // in between.
  std::uint64_t arrived_at_wait = 0;
  const auto wait_minutes = wait_limit_minutes(network.limit);

  // Draining comes first, so that the record step sees what the tasks verified before they
  // stopped.
  auto cancel_phase = [&]() -> std::expected<void, std::string> {
    tasks.stop_and_drain();
    ctx.send(ev::UpdateCancelled{});
    return record(std::unexpected(std::string(kCancelledMessage)));
  };

  for (;;) {
    // Walking the waiting list backwards while pushing to the front keeps its order: A, B waiting
    // before a queue of C gives A, B, C.
    if (pausing && std::chrono::steady_clock::now() >= retry_at) {
      // The waiting files go first: they were under way when the network went.
      for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) queue.push_front(*it);
      waiting.clear();
      pausing = false;
      ctx.log_line("Повторная попытка загрузки после ожидания сети");
      ctx.send(ev::StatusText{"Повторная попытка связаться с источником обновлений...", "launcherNetworkRetrying"});
    }
    // During a network pause no new task starts, but those already running go on and their
    // outcomes are still handled below.
    while (!pausing && tasks.running() < parallel && !queue.empty()) {
      if (ctx.cancelled()) return cancel_phase();
      tasks.start(task, ctx, queue.front(), shared);
      queue.pop_front();
    }
    if (ctx.cancelled()) return cancel_phase();
    // With no task running the phase is over only if nothing waits either. Otherwise it sleeps
    // towards `retry_at`, at least 1 ms in case that moment has just passed, and at most one wait
    // step so that a cancel is seen.
    if (tasks.running() == 0) {
      if (queue.empty() && waiting.empty()) break;
      if (pausing)
        std::this_thread::sleep_for(std::clamp(
            std::chrono::duration_cast<std::chrono::milliseconds>(retry_at - std::chrono::steady_clock::now()),
            std::chrono::milliseconds(1), std::chrono::milliseconds(kWaitStep)));
      continue;
    }

    auto outcome = tasks.wait_next(kWaitStep);
    if (!outcome) continue;
    const std::string& path = outcome->entry.path;
    switch (outcome->kind) {
      case FileOutcomeKind::Done:
        // A finished file proves that the source answers, so the next silence is timed from its
        // own start.
        silent = false;
        done.insert(path);
        failure_cycles.erase(path);
        last_errors.erase(path);
        problems.erase(path);
        break;
      case FileOutcomeKind::Fatal:
        // A task that saw the cancel flag ends the phase as a cancellation.
        if (ctx.cancelled()) return cancel_phase();
        tasks.stop_and_drain();
        return record(std::unexpected(outcome->message));
      case FileOutcomeKind::OutOfSpace: {
        // Every further write would fail the same way: nothing more is
        // fetched, and the player learns what the rest needs.
        tasks.stop_and_drain();
        if (ctx.cancelled()) return cancel_phase();
        // What is left is judged by `done`, so files still queued, waiting, given up or just
        // stopped all count towards the space the message asks for.
        std::vector<FileEntry> left;
        for (const auto& f : files)
          if (!done.contains(f.path)) left.push_back(f);
        ctx.log_line(fmt::format("Диск заполнен при записи {}: {}", path, outcome->message));
        return record(std::unexpected(disk_space_short_text(ctx.game_dir(), left, parallel, settings.language)));
      }
      // The task itself ruled out another try, so the file skips the cycle count and goes straight
      // to the final summary.
      case FileOutcomeKind::GivenUp:
        ctx.log_line(fmt::format("Файл {} больше не ставится в очередь: {}", path, outcome->message));
        given_up.emplace_back(path, outcome->message);
        break;
      case FileOutcomeKind::Failed: {
        // A transfer without any answer says nothing about the file, so it does not count as one
        // of its failure cycles; the mirror switch and the timed wait below handle it.
        if (is_no_answer(outcome->message)) {
          const auto now = std::chrono::steady_clock::now();
          const std::string current = shared.source->get();
          // A pause is already set: other tasks that fail meanwhile join it without lengthening it
          // or counting another round.
          if (pausing) {
            waiting.push_back(outcome->entry);
            break;
          }
          // A task that began on the mirror the phase has left goes again on the new one.
          if (!outcome->source.empty() && normalize_source_url(outcome->source) != normalize_source_url(current)) {
            queue.push_front(outcome->entry);
            break;
          }
          if (take_over_from(ctx, *shared.source, current, release_digest, mirror_manifest, settings.language)) {
            queue.push_front(outcome->entry);
            break;
          }
          // Bytes arrived since the last wait: the network worked until now.
          if (shared.progress->arrived() > arrived_at_wait) silent = false;
          // The start of the silence is kept across rounds, so the limit applies to the whole
          // outage and not to each pause.
          if (!silent) {
            silent = true;
            silent_since = now;
            wait_round = 0;
          }
          const auto pause = network.pause(++wait_round);
          const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - silent_since);
          // The coming pause is passed along with the time already waited, and the phase ends here
          // when the two are not allowed together.
          if (!network.may_wait(waited, pause)) {
            tasks.stop_and_drain();
            if (ctx.cancelled()) return cancel_phase();
            return record(std::unexpected(
                fmt::format("Нет ответа от источника обновлений {} мин: {}", wait_minutes, outcome->message)));
          }
          waiting.push_back(outcome->entry);
          retry_at = now + pause;
          pausing = true;
          arrived_at_wait = shared.progress->arrived();
          // Rounded up to whole seconds: 1500 ms is shown as 2, 1000 ms as 1.
          const auto seconds = std::to_string((pause.count() + 999) / 1000);
          const auto minutes = std::to_string(wait_minutes);
          ctx.log_line(fmt::format("Нет ответа от источника обновлений ({}); новая попытка через {} с, ожидание не "
                                   "дольше {} мин",
                                   outcome->message, seconds, minutes));
          ctx.send(ev::StatusText{
              fmt::format("Ожидание сети: новая попытка через {} с (не дольше {} мин)", seconds, minutes),
              "launcherWaitingForNetwork",
              {{"seconds", seconds}, {"minutes", minutes}}});
          break;
        }
        // With a limit of 7, the seventh failed cycle gives the file up; before that it goes to
        // the back of the queue, behind files not yet tried.
        const int cycles = ++failure_cycles[path];
        if (cycles >= kMaxFailureCycles) {
          ctx.log_line(fmt::format("Файл {} больше не ставится в очередь после {} неудачных циклов: {}", path, cycles,
                                   outcome->message));
          given_up.emplace_back(path, outcome->message);
          break;
        }
        last_errors[path] = outcome->message;
        problems.insert(path);
        queue.push_back(outcome->entry);
        // Looks at the queue alone, including the file just put back; running tasks are not
        // considered. The notice is sent once per phase.
        const bool only_problems =
            std::all_of(queue.begin(), queue.end(), [&](const FileEntry& e) { return problems.contains(e.path); });
        if (!notice_sent && only_problems) {
          notice_sent = true;
          ctx.log_line("В очереди остались только проблемные файлы:");
          // The set lists the paths in sorted order.
          std::set<std::string> queued;
          for (const auto& e : queue) queued.insert(e.path);
          for (const auto& p : queued) {
            auto it = last_errors.find(p);
            ctx.log_line(fmt::format("  {}{}", p, it == last_errors.end() ? "" : fmt::format(" — {}", it->second)));
          }
        }
        break;
      }
    }
  }

  // Reached only with the queue and the waiting list empty and no task running, so each file is
  // either done or given up.
  if (given_up.empty()) {
    ctx.send(ev::Progress{100, 100});
    ctx.send(ev::UpdateCompleted{});
    return record({});
  }
  // Files were given up in the order their tasks ended; sorting by path makes the summary stable.
  std::sort(given_up.begin(), given_up.end());
  ctx.log_line("Итог: не удалось скачать следующие файлы (исчерпаны повторы):");
  for (const auto& [p, message] : given_up) ctx.log_line(fmt::format("  {} — {}", p, message));
  return record(std::unexpected(fmt::format("Не удалось скачать {} из {} файлов", given_up.size(), files_total)));
}

}  // namespace launcher::patcher
