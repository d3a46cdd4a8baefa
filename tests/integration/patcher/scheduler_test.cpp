// The download phase with scripted per-file tasks: queueing, re-queueing,
// giving up, fatal ends, cancellation and the parallelism limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fstream>
#include <iterator>

#include "patcher/scheduler.h"
#include "core/messages.h"
#include "run_fixture.h"
#include "support/temp_dir.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using namespace testing_run;

// The scripted tasks look only at the path, so one dummy hash of 64 characters serves every entry.
FileEntry entry(std::string path, std::uint64_t size = 10) {
  return {std::move(path), size, std::string(64, 'a'), false, std::nullopt, std::nullopt};
}

// Per-file script: how many times a file fails before it succeeds (-1: always).
struct Script {
  std::map<std::string, int> failures_before_success;
  // Guards `attempts`, which parallel tasks update. The tests read the map without it, but only
  // after download_files has returned.
  std::mutex mu;
  std::map<std::string, int> attempts;

  // The returned function keeps a pointer to this Script, so the Script must outlive the
  // download_files call.
  FileTaskFn task() {
    return [this](const PatcherContext&, const FileEntry& e, const FileTaskShared&) {
      int n;
      {
        std::lock_guard lock(mu);
        // n is the number of earlier attempts at this file. With 3 scripted failures, n = 0, 1 and
        // 2 fail and n = 3 succeeds, which makes four attempts.
        n = attempts[e.path]++;
      }
      auto it = failures_before_success.find(e.path);
      // A file without an entry succeeds at once. The map is filled before the run and only read
      // during it, so no lock is needed here.
      const int fails = it == failures_before_success.end() ? 0 : it->second;
      if (fails < 0 || n < fails)
        return FileOutcome{FileOutcomeKind::Failed, e, "HTTP 500 при загрузке файла (" + e.path + ")"};
      return FileOutcome{FileOutcomeKind::Done, e, ""};
    };
  }
};

TEST(Scheduler, ParallelismFollowsSettingAndProcessorCount) {
  struct Case {
    std::uint64_t setting;
    unsigned processors;
    unsigned expected;
  };
  // The result is the setting, raised to at least 1 and capped by the processor count. The rows
  // pin the steps of the cap: 4 for up to 4 processors (0 included), 8 up to 8, 10 up to 12, 12 up
  // to 16, then 14. So setting 20 on 13 processors gives 12, while setting 3 on one processor
  // stays 3.
  const Case cases[] = {{0, 4, 1},    {0, 32, 1},    {20, 4, 4},  {6, 32, 6},   {8, 0, 4},    {8, 2, 4},
                        {8, 5, 8},    {9, 8, 8},     {20, 9, 10}, {20, 12, 10}, {20, 13, 12}, {20, 16, 12},
                        {20, 17, 14}, {100, 64, 14}, {1, 64, 1},  {3, 1, 3}};
  for (const auto& c : cases)
    EXPECT_EQ(parallel_downloads(c.setting, c.processors), c.expected)
        << "setting " << c.setting << ", processors " << c.processors;
}

TEST(Scheduler, EmptyListSucceedsWithoutEvents) {
  auto t = make_context("/nonexistent-game", "http://127.0.0.1:9");
  EXPECT_TRUE(download_files(*t.ctx, Manifest{}, {}).has_value());
  // With nothing to download, even the opening progress and UpdateCompleted stay away.
  EXPECT_TRUE(t.drain().empty());
}

TEST(Scheduler, AllDoneSendsSetUpAndCompletion) {
  auto t = make_context("/g", "http://127.0.0.1:9", 2);
  Script script;
  // Four processors allow four downloads, so the setting of 2 is what decides; the log line below
  // confirms it.
  SchedulerOptions o{.processors = 4, .task = script.task()};
  std::vector<FileEntry> files = {entry("a", 100), entry("b", 50)};
  files[1].compressed = true;
  files[1].compressed_size = 20;
  ASSERT_TRUE(download_files(*t.ctx, Manifest{}, files, o).has_value());
  auto events = t.drain();
  // At least the opening progress, a file count, the log line, the closing progress and the
  // completion.
  ASSERT_GE(events.size(), 5u);
  auto* first = std::get_if<ev::Progress>(&events.front());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->total_percent, 0);
  auto counts = only<ev::FilesCount>(events);
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front().done, 0);
  EXPECT_EQ(counts.front().total, 2);
  EXPECT_EQ(log_lines(events).front(), "Параллельные загрузки: 2");
  EXPECT_TRUE(std::holds_alternative<ev::UpdateCompleted>(events.back()));
  // The scripted tasks report no bytes, so the closing 100 % has to come from the phase itself,
  // also with a compressed file in the list.
  auto last_progress = only<ev::Progress>(events).back();
  EXPECT_EQ(last_progress.file_percent, 100);
  EXPECT_EQ(last_progress.total_percent, 100);
  EXPECT_EQ(script.attempts["a"], 1);
  EXPECT_EQ(script.attempts["b"], 1);
}

TEST(Scheduler, FileThatAlwaysFailsIsGivenUpAfterSevenCycles) {
  auto t = make_context("/g", "http://127.0.0.1:9", 2);
  Script script;
  script.failures_before_success = {{"bad/file.pak", -1}};
  SchedulerOptions o{.processors = 4, .task = script.task()};
  auto r = download_files(*t.ctx, Manifest{}, {entry("a"), entry("bad/file.pak"), entry("c")}, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Не удалось скачать 1 из 3 файлов");
  // Seven attempts in all, the first one included. The files that succeeded are not run again when
  // the bad one is re-queued.
  EXPECT_EQ(script.attempts["bad/file.pak"], 7);
  EXPECT_EQ(script.attempts["a"], 1);
  EXPECT_EQ(script.attempts["c"], 1);

  auto events = t.drain();
  EXPECT_EQ(count_of<ev::UpdateCompleted>(events), 0u);
  auto lines = log_lines(events);
  const std::string err = "HTTP 500 при загрузке файла (bad/file.pak)";
  auto given_up = std::find(lines.begin(), lines.end(),
                            "Файл bad/file.pak больше не ставится в очередь после 7 неудачных циклов: " + err);
  ASSERT_NE(given_up, lines.end());
  ASSERT_GE(lines.size(), 2u);
  // The summary closes the log: its heading, then one line for each file given up, with that
  // file's last error.
  EXPECT_EQ(lines[lines.size() - 2], "Итог: не удалось скачать следующие файлы (исчерпаны повторы):");
  EXPECT_EQ(lines.back(), "  bad/file.pak — " + err);
}

TEST(Scheduler, ProblemFilesNoticeIsSentOnceWithSortedPathsAndLastErrors) {
  auto t = make_context("/g", "http://127.0.0.1:9", 1);
  Script script;
  // m.bin recovers on its fourth attempt and z.bin never does, so both are still failing once
  // ok.bin is done.
  script.failures_before_success = {{"z.bin", -1}, {"m.bin", 3}};
  SchedulerOptions o{.processors = 4, .task = script.task()};
  auto r = download_files(*t.ctx, Manifest{}, {entry("ok.bin"), entry("z.bin"), entry("m.bin")}, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Не удалось скачать 1 из 3 файлов");
  EXPECT_EQ(script.attempts["m.bin"], 4);

  auto lines = log_lines(t.drain());
  auto notice = std::find(lines.begin(), lines.end(), "В очереди остались только проблемные файлы:");
  ASSERT_NE(notice, lines.end());
  // The notice must not be repeated, although the queue keeps cycling and m.bin later leaves it.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "В очереди остались только проблемные файлы:"), 1);
  // The heading and two file lines must exist before notice + 1 and notice + 2 are read.
  ASSERT_GE(lines.end() - notice, 3);
  // z.bin comes first in the input, so m.bin leading here shows that the paths are sorted.
  EXPECT_EQ(*(notice + 1), "  m.bin — HTTP 500 при загрузке файла (m.bin)");
  EXPECT_EQ(*(notice + 2), "  z.bin — HTTP 500 при загрузке файла (z.bin)");
  // The file that recovered is not in the summary.
  EXPECT_EQ(lines.back(), "  z.bin — HTTP 500 при загрузке файла (z.bin)");
}

TEST(Scheduler, FileThatFailsOnceLeavesNoTrace) {
  auto t = make_context("/g", "http://127.0.0.1:9", 4);
  Script script;
  script.failures_before_success = {{"flaky", 1}};
  SchedulerOptions o{.processors = 4, .task = script.task()};
  ASSERT_TRUE(download_files(*t.ctx, Manifest{}, {entry("flaky"), entry("b")}, o).has_value());
  EXPECT_EQ(script.attempts["flaky"], 2);
  auto events = t.drain();
  EXPECT_EQ(count_of<ev::UpdateCompleted>(events), 1u);
  // A file that recovered must not bring up the closing summary, whose heading starts with this
  // word.
  for (const auto& l : log_lines(events)) EXPECT_EQ(l.find("Итог"), std::string::npos) << l;
}

// Tasks that run until the phase stops them; counts how many ran at once.
struct BlockingTasks {
  // Guards all the counters and `release`.
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  int started = 0;
  int ended = 0;
  int max_running = 0;
  bool release = false;

  // Each task blocks until the test sets `release`, the context is cancelled or the phase requests
  // a stop. The task for `fatal_path` doesn't block and fails fatally at once.
  FileTaskFn task(std::string fatal_path = {}) {
    return [this, fatal_path](const PatcherContext& ctx, const FileEntry& e, const FileTaskShared& shared) {
      {
        std::lock_guard lock(mu);
        ++running;
        ++started;
        max_running = std::max(max_running, running);
      }
      // Wakes wait_started, which waits on the same condition variable.
      cv.notify_all();
      FileOutcome out{FileOutcomeKind::Done, e, ""};
      if (e.path == fatal_path) {
        out = {FileOutcomeKind::Fatal, e, "Ошибка замены файла a.tmp -> a: Permission denied"};
      } else {
        // Neither the cancel flag nor the stop request notifies `cv`, so the wait wakes every 5 ms
        // to test them. This lock ends with the branch, before `mu` is locked again below.
        std::unique_lock lock(mu);
        while (!release && !ctx.cancelled() && !shared.stop.stop_requested()) cv.wait_for(lock, 5ms);
        // A task that ended without `release` was stopped from outside and reports the
        // cancellation message as a fatal outcome.
        if (!release) out = {FileOutcomeKind::Fatal, e, std::string(kCancelledMessage)};
      }
      std::lock_guard lock(mu);
      --running;
      ++ended;
      return out;
    };
  }
  // Returns false after 10 s, so a phase that starts too few tasks fails the assertion.
  bool wait_started(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return started >= n; });
  }
};

TEST(Scheduler, NeverRunsMoreTasksThanAllowed) {
  for (std::uint64_t setting : {0u, 1u, 3u}) {
    auto t = make_context("/g", "http://127.0.0.1:9", setting);
    BlockingTasks tasks;
    SchedulerOptions o{.processors = 32, .task = tasks.task()};
    std::vector<FileEntry> files;
    for (int i = 0; i < 9; ++i) files.push_back(entry("f" + std::to_string(i)));
    // The phase needs its own thread, because download_files can't return while its tasks are
    // blocked.
    std::jthread phase([&] { (void)download_files(*t.ctx, Manifest{}, files, o); });
    // A setting of 0 still allows one download.
    const int allowed = setting == 0 ? 1 : static_cast<int>(setting);
    ASSERT_TRUE(tasks.wait_started(allowed));
    // Gives a surplus task time to start; without the pause the exact count below could pass too
    // early.
    std::this_thread::sleep_for(100ms);
    {
      std::lock_guard lock(tasks.mu);
      EXPECT_EQ(tasks.started, allowed) << "setting " << setting;
      tasks.release = true;
    }
    tasks.cv.notify_all();
    phase.join();
    // Checked over all nine files, so the limit must also hold while freed slots are refilled
    // after the release.
    EXPECT_EQ(tasks.max_running, allowed) << "setting " << setting;
    EXPECT_EQ(tasks.ended, 9);
  }
}

TEST(Scheduler, FatalOutcomeStopsThePhaseAndEveryRunningTask) {
  auto t = make_context("/g", "http://127.0.0.1:9", 4);
  BlockingTasks tasks;
  // "d" is the fourth of five files and there are four slots, so its failure comes while "e" is
  // still queued.
  SchedulerOptions o{.processors = 4, .task = tasks.task("d")};
  auto r = download_files(*t.ctx, Manifest{}, {entry("a"), entry("b"), entry("c"), entry("d"), entry("e")}, o);
  ASSERT_FALSE(r.has_value());
  // The stopped tasks also return fatal outcomes, with the cancellation message; the phase must
  // report the error that caused the stop.
  EXPECT_EQ(r.error(), "Ошибка замены файла a.tmp -> a: Permission denied");
  std::lock_guard lock(tasks.mu);
  EXPECT_EQ(tasks.started, 4);  // "e" was never started
  EXPECT_EQ(tasks.running, 0);  // the others were stopped and have ended
  auto events = t.drain();
  EXPECT_EQ(count_of<ev::UpdateCompleted>(events), 0u);
  // A fatal error is neither a completion nor a cancellation, so neither event is sent.
  EXPECT_EQ(count_of<ev::UpdateCancelled>(events), 0u);
}

TEST(Scheduler, ExceptionInATaskIsAFatalOutcomeAndAPanicRecord) {
  launcher::test::TempDir cwd_dir;
  // panic.txt is looked for in the working directory, so the test moves into a temporary one.
  // Declared after `cwd_dir`, this object is destroyed before the folder.
  launcher::test::ScopedCwd cwd(cwd_dir.path());
  auto t = make_context("/g", "http://127.0.0.1:9", 2);
  SchedulerOptions o{.processors = 4,
                     .task = [](const PatcherContext&, const FileEntry& e, const FileTaskShared&) -> FileOutcome {
                       if (e.path == "boom") throw std::runtime_error("сбой задачи");
                       return {FileOutcomeKind::Done, e, ""};
                     }};
  auto r = download_files(*t.ctx, Manifest{}, {entry("boom")}, o);
  ASSERT_FALSE(r.has_value());
  // The exception's text becomes the error of the phase, and the same text must be in the panic
  // record.
  EXPECT_EQ(r.error(), "сбой задачи");
  std::ifstream panic(cwd_dir.path() / "panic.txt");
  std::string text((std::istreambuf_iterator<char>(panic)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("сбой задачи"), std::string::npos) << text;
}

TEST(Scheduler, CancelStopsAllEightRunningTasks) {
  auto t = make_context("/g", "http://127.0.0.1:9", 8);
  BlockingTasks tasks;
  SchedulerOptions o{.processors = 32, .task = tasks.task()};
  std::vector<FileEntry> files;
  // Twelve files for eight slots leave four queued, which shows that cancelling also stops further
  // dispatch.
  for (int i = 0; i < 12; ++i) files.push_back(entry("f" + std::to_string(i)));
  std::expected<void, std::string> r;
  std::jthread phase([&] { r = download_files(*t.ctx, Manifest{}, files, o); });
  // Cancelling only once all eight tasks are blocked makes the counts below exact.
  ASSERT_TRUE(tasks.wait_started(8));
  t.ctx->cancel->store(true);
  // `r` is written by the phase thread, so it may be read only after the join.
  phase.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Операция отменена");
  std::lock_guard lock(tasks.mu);
  EXPECT_EQ(tasks.started, 8);
  EXPECT_EQ(tasks.ended, 8);
  auto events = t.drain();
  // One event for the whole phase, although eight tasks report the cancellation.
  EXPECT_EQ(count_of<ev::UpdateCancelled>(events), 1u);
  EXPECT_EQ(count_of<ev::UpdateCompleted>(events), 0u);
}

TEST(Scheduler, CancelBeforeTheFirstDispatchStartsNothing) {
  auto t = make_context("/g", "http://127.0.0.1:9", 4);
  // Set before the call, so the phase must test the flag before it hands out the first file. It
  // still returns the error and sends one UpdateCancelled.
  t.ctx->cancel->store(true);
  Script script;
  SchedulerOptions o{.processors = 4, .task = script.task()};
  auto r = download_files(*t.ctx, Manifest{}, {entry("a")}, o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Операция отменена");
  EXPECT_TRUE(script.attempts.empty());
  EXPECT_EQ(count_of<ev::UpdateCancelled>(t.drain()), 1u);
}

}  // namespace
}  // namespace launcher::patcher
