/*
 * Checks how events bound for the window are merged while they wait in the queue. fold_on_arrival
 * gives an event a fold kind and a key, and the channel uses these on sending to replace a waiting
 * event, append the new one or close off what came before. The first test pins the classification,
 * and the others run real channels and read the result through short text codes. Channel
 * statistics confirm that merging happens on arrival and not when the queue is read.
 */
#include "gui/event_folding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/messages.h"

namespace launcher::gui {
namespace {

using K = ChannelFold::Kind;

TEST(EventFolding, EveryKindFoldsOrStaysDistinct) {
  struct Case {
    HostEvent event;
    EventKind kind;
    K fold;
    std::string key;
  };
  // Events with the same key replace one another even across types: a server list and a server
  // failure share "servers", so the later one wins. File events put the path into the key, which
  // keeps two files apart.
  const std::vector<Case> cases = {
      {ev::StatusText{"s"}, EventKind::Status, K::Replace, "status"},
      {ev::UpdateSourceReady{3, "Main"}, EventKind::Status, K::Replace, "status"},
      {ev::Progress{1, 2}, EventKind::Progress, K::Replace, "progress"},
      {ev::LogLine{"l"}, EventKind::Log, K::Keep, ""},
      {ev::FileStarted{"a/b", "Main"}, EventKind::Files, K::Touch, "file:a/b"},
      {ev::ActiveFileProgress{"a/b", "1 / 2", "1/s", 50}, EventKind::Files, K::Replace, "file:a/b"},
      {ev::FileFinished{"a/b"}, EventKind::Files, K::Touch, "file:a/b"},
      {ev::TransferLabels{"f", "t"}, EventKind::Labels, K::Replace, "labels"},
      {ev::FilesCount{1, 2}, EventKind::Count, K::Replace, "count"},
      {ev::UpdateRunning{true}, EventKind::Running, K::Replace, "running"},
      {ev::HomeHeroServers{nlohmann::json::object()}, EventKind::Servers, K::Replace, "servers"},
      {ev::HomeHeroServersFailed{"x"}, EventKind::Servers, K::Replace, "servers"},
      {ev::MirrorSelection{"a", "b"}, EventKind::Mirror, K::Replace, "mirror"},
      {ev::SelfUpdateProgress{true, 1, 2}, EventKind::SelfUpdate, K::Replace, "self-update"},
      {ev::UpdateFailed{"e"}, EventKind::Distinct, K::Barrier, ""},
      {ev::UpdateCompleted{}, EventKind::Distinct, K::Barrier, ""},
      {ev::UpdateCancelled{}, EventKind::Distinct, K::Barrier, ""},
      {ev::SelfUpdateAvailable{}, EventKind::Distinct, K::Barrier, ""},
      {ev::ShowMessage{"t", "m", std::nullopt}, EventKind::Distinct, K::Barrier, ""},
      {ev::MirrorFailure{"e", {}}, EventKind::Distinct, K::Barrier, ""},
      // A client's start makes the window act (minimise, close): never folded away.
      {ev::GameRunning{true}, EventKind::Distinct, K::Barrier, ""},
      {ev::FeedDocument{"news", nlohmann::json::array()}, EventKind::Distinct, K::Barrier, ""},
  };
  // The table must be as long as the variant, so a new event type fails here until a row is added
  // for it.
  ASSERT_EQ(cases.size(), std::variant_size_v<HostEvent>);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event.index());
    EXPECT_EQ(event_kind(c.event), c.kind);
    const ChannelFold f = fold_on_arrival(c.event);
    EXPECT_EQ(f.kind, c.fold);
    EXPECT_EQ(f.key, c.key);
  }
}

// What a queue that folds on arrival holds, written compactly.
std::string describe(const HostEvent& e) {
  // Percentages are cut to whole numbers, which the tests allow for by sending whole ones.
  if (const auto* p = std::get_if<ev::Progress>(&e)) return "P" + std::to_string(int(p->total_percent));
  if (const auto* s = std::get_if<ev::StatusText>(&e)) return "S" + s->text;
  if (const auto* l = std::get_if<ev::LogLine>(&e)) return "L" + l->text;
  if (const auto* a = std::get_if<ev::ActiveFileProgress>(&e)) return "A" + a->path + std::to_string(int(a->percent));
  if (const auto* f = std::get_if<ev::FileStarted>(&e)) return "+" + f->path;
  if (const auto* f = std::get_if<ev::FileFinished>(&e)) return "-" + f->path;
  if (std::holds_alternative<ev::UpdateCompleted>(e)) return "DONE";
  if (std::holds_alternative<ev::ShowMessage>(e)) return "MSG";
  return "?";
}

std::vector<std::string> queued(EventReceiver& rx) {
  std::vector<std::string> out;
  // Reading empties the queue, so a second call shows just what was sent in between.
  for (const auto& e : rx.try_recv_all()) out.push_back(describe(e));
  return out;
}

TEST(EventFolding, TheQueueKeepsTheLatestStateAndEveryDistinctEventInItsPlace) {
  auto [tx, rx] = make_channel<HostEvent>(fold_on_arrival);
  tx.send(ev::Progress{0, 10});
  tx.send(ev::StatusText{"a"});
  tx.send(ev::LogLine{"x"});
  tx.send(ev::FileStarted{"f", "M"});
  tx.send(ev::ActiveFileProgress{"f", "", "", 1});
  tx.send(ev::ActiveFileProgress{"g", "", "", 1});
  // Takes over the slot of the first progress at the front of the queue, so the result starts with
  // P20.
  tx.send(ev::Progress{0, 20});
  // The start of f stays queued while its waiting progress is replaced, and the progress of g in
  // between is not affected.
  tx.send(ev::ActiveFileProgress{"f", "", "", 2});
  tx.send(ev::StatusText{"b"});
  tx.send(ev::FileFinished{"f"});
  // After the file's end its progress is no longer folded behind it.
  tx.send(ev::ActiveFileProgress{"f", "", "", 3});
  tx.send(ev::LogLine{"y"});
  tx.send(ev::UpdateCompleted{});
  // Nothing reaches behind a barrier.
  tx.send(ev::Progress{0, 30});
  tx.send(ev::StatusText{"c"});
  tx.send(ev::ShowMessage{"t", "m", std::nullopt});
  tx.send(ev::Progress{0, 40});
  tx.send(ev::Progress{0, 50});
  // Eighteen events went in and four replaced a waiting one: P20, Af2, Sb and P50. That leaves
  // these fourteen, and since nothing was taken earlier, fourteen is also the peak.
  EXPECT_EQ(queued(rx), (std::vector<std::string>{"P20", "Sb", "Lx", "+f", "Af2", "Ag1", "-f", "Af3", "Ly", "DONE",
                                                  "P30", "Sc", "MSG", "P50"}));
  const ChannelStats stats = rx.stats();
  EXPECT_EQ(stats.received, 18u);
  EXPECT_EQ(stats.replaced, 4u);
  EXPECT_EQ(stats.peak_length, 14u);

  // Taken events are never replaced: the next one queues afresh.
  tx.send(ev::Progress{0, 60});
  EXPECT_EQ(queued(rx), (std::vector<std::string>{"P60"}));
  tx.send(ev::Progress{0, 70});
  // The waiting event is taken singly here. The channel must then forget its slot, or the next
  // progress would be written to a place that is gone.
  ASSERT_TRUE(rx.try_recv());
  tx.send(ev::Progress{0, 80});
  EXPECT_EQ(queued(rx), (std::vector<std::string>{"P80"}));
}

TEST(EventFolding, AStalledWindowFindsOneEventPerKindOfAQuickCheck) {
  // A check of 50,000 files sends a status and a progress per file; the queue
  // of a window that does not drain meanwhile stays at two events.
  auto [tx, rx] = make_channel<HostEvent>(fold_on_arrival);
  for (int i = 0; i < 50000; ++i) {
    tx.send(ev::StatusText{"checking " + std::to_string(i)});
    tx.send(ev::Progress{float(i) / 500, 0});
  }
  // The peak is checked as well as the final content, since a queue that merged on reading would
  // end the same but grow to 100,000 first.
  EXPECT_EQ(rx.stats().peak_length, 2u);
  // The overall percentage was sent as 0 throughout, hence P0; the changing first value is not
  // part of the code string.
  EXPECT_EQ(queued(rx), (std::vector<std::string>{"Schecking 49999", "P0"}));
}

TEST(EventFolding, PlainChannelsKeepEveryMessage) {
  // Without a fold function the channel is a plain queue, even for events that would share a key.
  auto [tx, rx] = make_channel<HostEvent>();
  for (int i = 0; i < 5; ++i) tx.send(ev::Progress{0, float(i)});
  EXPECT_EQ(queued(rx), (std::vector<std::string>{"P0", "P1", "P2", "P3", "P4"}));
  EXPECT_EQ(rx.stats().replaced, 0u);
}

}  // namespace
}  // namespace launcher::gui
