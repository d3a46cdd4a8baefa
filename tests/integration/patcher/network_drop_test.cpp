// The download phase when its source stops answering: it turns to another
// mirror that serves the same release, or waits with growing pauses and goes
// on when the network is back, until its wait limit; a cancel ends the wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "core/messages.h"
#include "patcher/scheduler.h"
#include "run_fixture.h"

namespace launcher::patcher {
namespace {

using namespace std::chrono_literals;
using namespace testing_run;

// Runs download_files with tasks that only pretend to download and with waits of milliseconds, so
// no real source is needed. A task reports a file as done or as failed with a refused connection,
// and such failures make the phase wait and try again, turn to another mirror or give up. The
// NetworkDrop tests share Network, which decides when answers return; the MirrorTakeover test
// drives its own task and mirror manifests from a table. The events are then drained from the
// context and searched for status texts and log lines. Sizes and hashes of the entries play no
// part, as the tasks write no files.
FileEntry entry(std::string path) {
  return {std::move(path), 10, std::string(64, 'a'), false, std::nullopt, std::nullopt};
}

// The tests look for this text word for word in the log line and in the final error, so the phase
// has to pass a task's message on unchanged.
std::string refused(const std::string& source) {
  return "error sending request for url (" + source + "/game/a.bin): Failed to connect (Connection refused)";
}

// Tasks that get no answer while `down` is set, and succeed otherwise; each
// call is counted per file.
struct Network {
  std::atomic<bool> down{true};
  std::atomic<int> calls_while_down{0};
  std::mutex mu;
  std::map<std::string, int> calls;
  // Goes up again after this many calls that met no answer (-1: never).
  int up_after = -1;

  // The returned function keeps a pointer to this object, so the Network must outlive the phase
  // that calls it.
  FileTaskFn task() {
    return [this](const PatcherContext& ctx, const FileEntry& e, const FileTaskShared& shared) {
      {
        std::lock_guard lock(mu);
        ++calls[e.path];
      }
      // After a takeover the shared source differs from the context's, so it goes first; the
      // context's source is used only when there is no shared one.
      const std::string source = shared.source ? shared.source->get() : ctx.source();
      if (down) {
        // The call that reaches the number still fails itself. With up_after at 12, the twelfth
        // call brings the network back, and calls that start after it succeed.
        if (++calls_while_down == up_after) down = false;
        return FileOutcome{FileOutcomeKind::Failed, e, refused(source), source};
      }
      return FileOutcome{FileOutcomeKind::Done, e, "", source};
    };
  }
};

// Keeps the order of the events, so front() is the first status sent with that key.
std::vector<ev::StatusText> statuses(const std::vector<HostEvent>& events, std::string_view key) {
  std::vector<ev::StatusText> out;
  for (const auto& s : only<ev::StatusText>(events))
    if (s.key == key) out.push_back(s);
  return out;
}

TEST(NetworkDrop, TheFilesWaitAndFinishWhenTheNetworkIsBackWithoutUsingUpTheirCycles) {
  auto t = make_context("/g", "http://main.example", 2);
  Network net;
  net.up_after = 12;  // more than the seven cycles a failing file gets
  SchedulerOptions o{.processors = 4, .task = net.task()};
  // The first pause, the longest pause and the limit of the whole wait.
  o.network_wait = {5ms, 20ms, 60s};
  const auto r = download_files(*t.ctx, Manifest{}, {entry("a.bin"), entry("b.bin")}, o);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Twelve calls without an answer and one success for each of the two files make 14. There can be
  // more, because another call may already be under way when the network returns.
  EXPECT_GE(net.calls["a.bin"] + net.calls["b.bin"], 14);

  const auto events = t.drain();
  EXPECT_EQ(count_of<ev::UpdateCompleted>(events), 1u);
  const auto waits = statuses(events, "launcherWaitingForNetwork");
  ASSERT_FALSE(waits.empty());
  // The player sees whole units and no zero: the pause of 5 ms reads as 1 second, the limit of 60
  // s as 1 minute.
  const std::vector<std::pair<std::string, std::string>> values = {{"seconds", "1"}, {"minutes", "1"}};
  EXPECT_EQ(waits.front().values, values);
  EXPECT_EQ(waits.front().text, "Ожидание сети: новая попытка через 1 с (не дольше 1 мин)");
  EXPECT_FALSE(statuses(events, "launcherNetworkRetrying").empty());
  const auto lines = log_lines(events);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Нет ответа от источника обновлений (" + refused("http://main.example") +
                          "); новая попытка через 1 с, ожидание не дольше 1 мин"),
            lines.end());
  for (const auto& line : lines) EXPECT_EQ(line.find("больше не ставится в очередь"), std::string::npos) << line;
}

TEST(NetworkDrop, TheWaitEndsAtItsLimitWithTheLastFailure) {
  auto t = make_context("/g", "http://main.example", 2);
  Network net;
  SchedulerOptions o{.processors = 4, .task = net.task()};
  o.network_wait = {5ms, 20ms, 150ms};
  const auto r = download_files(*t.ctx, Manifest{}, {entry("a.bin")}, o);
  ASSERT_FALSE(r.has_value());
  // The limit of 150 ms is also shown as 1 minute, the smallest value the text gives.
  EXPECT_EQ(r.error(), "Нет ответа от источника обновлений 1 мин: " + refused("http://main.example"));
  // 5 + 10 + 20 + 20 ... ms within 150 ms: a bounded number of tries.
  EXPECT_GE(net.calls["a.bin"], 4);
  // Pauses of 5, 10 and six times 20 ms add up to 135 ms, so about nine tries fit. A slow machine
  // makes fewer; a pause that stayed at 5 ms would allow about thirty and fail here.
  EXPECT_LE(net.calls["a.bin"], 12);
  const auto events = t.drain();
  // Reaching the limit is a failure of the phase, neither a finished update nor a cancelled one.
  EXPECT_EQ(count_of<ev::UpdateCompleted>(events) + count_of<ev::UpdateCancelled>(events), 0u);
}

TEST(NetworkDrop, ACancelEndsTheWaitAtOnce) {
  auto t = make_context("/g", "http://main.example", 2);
  Network net;
  SchedulerOptions o{.processors = 4, .task = net.task()};
  o.network_wait = {10min, 10min, 20min};
  // Written by the thread and read only after join. It is declared before the thread because a
  // jthread joins when it is destroyed, and what the thread refers to must still exist then.
  std::expected<void, std::string> r;
  std::jthread phase([&] { r = download_files(*t.ctx, Manifest{}, {entry("a.bin"), entry("b.bin")}, o); });
  std::vector<HostEvent> seen;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (statuses(seen, "launcherWaitingForNetwork").empty() && std::chrono::steady_clock::now() < deadline) {
    // Each drain takes the events out of the context, so they are gathered here and the whole list
    // is searched again.
    for (auto& e : t.drain()) seen.push_back(std::move(e));
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(statuses(seen, "launcherWaitingForNetwork").empty());
  t.ctx->cancel->store(true);
  phase.join();  // a ten-minute pause would hold the test far past its deadline
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Операция отменена");
  EXPECT_EQ(count_of<ev::UpdateCancelled>(t.drain()), 1u);
}

// The files are the same for each version, so the version alone tells two releases apart.
Manifest release(std::string version) {
  Manifest m;
  m.version = std::move(version);
  m.files = {entry("a.bin"), entry("b.bin"), entry("c.bin")};
  return m;
}

TEST(MirrorTakeover, TheRemainingFilesComeFromTheNextMirrorOfTheSameRelease) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> versions;  // mirror -> version it serves ("" : no answer)
    std::string expected_source;                  // empty: no takeover, the phase waits
  };
  const std::vector<Case> cases = {
      {"the next mirror has it", {{"http://b.example", "1.0"}, {"http://c.example", "1.0"}}, "http://b.example"},
      {"another release is passed over",
       {{"http://b.example", "2.0"}, {"http://c.example", "1.0"}},
       "http://c.example"},
      {"a mirror that does not answer is passed over",
       {{"http://b.example", ""}, {"http://c.example", "1.0"}},
       "http://c.example"},
      {"none has it", {{"http://b.example", "2.0"}, {"http://c.example", ""}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = make_context("/g", "http://a.example", 1);  // one file at a time
    // Beta is listed with a slash at its end, while the case table has the address without one.
    // The phase must drop the slash, or the lookups below would not find this mirror.
    t.ctx->mirrors = {{"Alpha", "http://a.example"}, {"Beta", "http://b.example/"}, {"Gamma", "http://c.example"}};
    const Manifest manifest = release("1.0");
    std::mutex mu;
    std::map<std::string, std::string> fetched_from;
    std::atomic<int> probes{0};
    SchedulerOptions o;
    o.processors = 4;
    // The case without a suitable mirror waits until the limit, so 100 ms keeps it short.
    o.network_wait = {5ms, 10ms, 100ms};
    // Answers for a mirror from the case table. A source that is not listed and one with an empty
    // version both count as giving no answer.
    o.mirror_manifest = [&](const std::string& source) -> std::expected<Manifest, std::string> {
      ++probes;
      const auto it = c.versions.find(source);
      if (it == c.versions.end() || it->second.empty()) return std::unexpected(refused(source));
      return release(it->second);
    };
    // Mirror "a" stops answering once the first file is in.
    std::atomic<int> finished{0};
    o.task = [&](const PatcherContext&, const FileEntry& e, const FileTaskShared& shared) {
      const std::string source = shared.source->get();
      // With one file at a time, a.bin finds the counter at 0 and is done, which raises it to 1.
      // The next file then fails on this mirror, and that failure starts the search for another.
      if (source == "http://a.example" && finished > 0)
        return FileOutcome{FileOutcomeKind::Failed, e, refused(source), source};
      // A mirror without a version refuses files as well, so turning to it by mistake could not
      // pass as a takeover.
      if (c.versions.contains(source) && c.versions.at(source).empty())
        return FileOutcome{FileOutcomeKind::Failed, e, refused(source), source};
      ++finished;
      std::lock_guard lock(mu);
      fetched_from[e.path] = source;
      return FileOutcome{FileOutcomeKind::Done, e, "", source};
    };
    const auto r = download_files(*t.ctx, manifest, manifest.files, o);
    const auto events = t.drain();
    const auto lines = log_lines(events);
    // The player's choice stays the context's source.
    EXPECT_EQ(t.ctx->source(), "http://a.example");
    if (c.expected_source.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().starts_with("Нет ответа от источника обновлений")) << r.error();
      EXPECT_TRUE(statuses(events, "launcherMirrorSwitched").empty());
      EXPECT_FALSE(statuses(events, "launcherWaitingForNetwork").empty());
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(fetched_from["a.bin"], "http://a.example");
    EXPECT_EQ(fetched_from["b.bin"], c.expected_source);
    EXPECT_EQ(fetched_from["c.bin"], c.expected_source);
    const std::string to = c.expected_source == "http://b.example" ? "Beta" : "Gamma";
    const auto switched = statuses(events, "launcherMirrorSwitched");
    // The switch is announced once for the two remaining files, not once per file.
    ASSERT_EQ(switched.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> values = {{"from", "Alpha"}, {"to", to}};
    EXPECT_EQ(switched[0].values, values);
    const std::string line = "Источник Alpha не отвечает, оставшиеся файлы загружаются с " + to + ": тот же выпуск";
    EXPECT_EQ(switched[0].text, line);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
    // A mirror that is passed over for its release is named in the log by its address, not by its
    // title.
    if (c.versions.at("http://b.example") == "2.0") {
      EXPECT_NE(std::find(lines.begin(), lines.end(),
                          "Зеркало http://b.example не подходит для продолжения: на нём другой выпуск"),
                lines.end());
    }
    // A mirror with the same release is used at once; the phase announces a wait only when there
    // is none.
    EXPECT_TRUE(statuses(events, "launcherWaitingForNetwork").empty());
  }
}

}  // namespace
}  // namespace launcher::patcher
