// Host events of an update run as the plain lines of a headless sync.
#include <gtest/gtest.h>

#include "app/event_lines.h"
#include "core/messages.h"

namespace launcher::app {
namespace {

// Feeds the events to one printer in order, because what it prints for an event depends on those
// before it. An event that yields nothing leaves no trace in the result.
std::vector<std::string> lines_of(EventLinePrinter& p, const std::vector<HostEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (auto l = p.line(e)) out.push_back(*l);
  return out;
}

TEST(EventLines, OneLinePerEventKind) {
  EventLinePrinter p("en");
  struct Case {
    HostEvent event;
    std::optional<std::string> line;
  };
  // The nullopt rows are events that give no line at this point. TransferLabels is silent here
  // with no Progress before it, while in the progress test it completes a line; FilesCount{1, 3}
  // is silent too, though FilesCount{0, 4} is announced there.
  const std::vector<Case> cases = {
      {ev::StatusText{"Все файлы актуальны"}, "[status] Все файлы актуальны"},
      {ev::LogLine{"Манифест: v1 (3 файлов)"}, "[log] Манифест: v1 (3 файлов)"},
      {ev::FileFinished{"worlds/a b.map"}, "[done] worlds/a b.map"},
      {ev::UpdateCompleted{}, "[completed]"},
      {ev::UpdateCancelled{}, "[cancelled]"},
      {ev::UpdateFailed{"Не удалось скачать 1 из 3 файлов"}, "[failed] Не удалось скачать 1 из 3 файлов"},
      {ev::MirrorFailure{"Ошибка загрузки манифеста: x", {{"A", "http://a"}}},
       "[mirror failure] Ошибка загрузки манифеста: x"},
      {ev::FileStarted{"a", "host"}, std::nullopt},
      {ev::ActiveFileProgress{"a", "1 B / 2 B", "1 B/s", 50}, std::nullopt},
      {ev::TransferLabels{"a", "1 B/s  1 B / 2 B"}, std::nullopt},
      {ev::FilesCount{1, 3}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(p.line(c.event), c.line);
}

TEST(EventLines, MarkersAreTranslated) {
  EventLinePrinter p("en");
  // The prefix marks the text as a key to look up. The last check rules out a printer that strips
  // the prefix and shows the bare key.
  auto line = p.line(ev::StatusText{"__qvi18n:launcherClientUpToDate"});
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->starts_with("[status] "));
  EXPECT_EQ(line->find("__qvi18n:"), std::string::npos) << *line;
  EXPECT_NE(*line, "[status] launcherClientUpToDate");
}

TEST(EventLines, CheckProgressInTensThenDownloadProgressPerPercentWithItsLabels) {
  EventLinePrinter p("en");
  // Before FilesCount the first number counts, in steps of ten: 5 prints nothing after 0, and 19.9
  // still belongs to 10. After it the second number counts, cut to a whole percent.
  auto lines = lines_of(p, {
                               ev::Progress{0, 0},
                               ev::Progress{5, 0},
                               ev::Progress{10, 0},
                               ev::Progress{19.9f, 0},
                               ev::Progress{100, 0},
                               ev::Progress{0, 0},
                               ev::FilesCount{0, 4},
                               ev::Progress{40, 25.2f},
                               ev::TransferLabels{"a", "1.00 MB/s  1.01 MB / 4.00 MB"},
                               ev::Progress{80, 25.9f},
                               ev::TransferLabels{"a", "1.00 MB/s  1.03 MB / 4.00 MB"},
                               ev::Progress{100, 26.0f},
                               ev::TransferLabels{"a", "1.00 MB/s  1.04 MB / 4.00 MB"},
                               ev::Progress{10, 20.0f},  // a failed attempt rolled back
                               ev::TransferLabels{"b", "1.00 MB/s  0.80 MB / 4.00 MB"},
                               ev::Progress{100, 100},
                               ev::TransferLabels{"b", "1.00 MB/s  4.00 MB / 4.00 MB"},
                               ev::Progress{100, 100},  // the phase's closing report
                               ev::UpdateCompleted{},
                           });
  // A download line waits for the labels that follow its Progress. So 25.2 prints as 25% with the
  // next labels, 25.9 is still 25 and prints nothing, and 26.0 prints again. The fall to 20 prints
  // too, since a change downward counts as well. The repeated 100 adds no line.
  const std::vector<std::string> expected = {
      "[check] 0%",
      "[check] 10%",
      "[check] 100%",
      "[files] 4 to download",
      "[progress] 25% — 1.00 MB/s  1.01 MB / 4.00 MB",
      "[progress] 26% — 1.00 MB/s  1.04 MB / 4.00 MB",
      "[progress] 20% — 1.00 MB/s  0.80 MB / 4.00 MB",
      "[progress] 100% — 1.00 MB/s  4.00 MB / 4.00 MB",
      "[completed]",
  };
  EXPECT_EQ(lines, expected);
}

// A phase whose last report stayed below 100 % closes with Progress (100, 100)
// and no labels: the line comes with the completion, never before its labels.
TEST(EventLines, ClosingHundredWithoutLabelsIsPrintedWithTheCompletion) {
  EventLinePrinter p("en");
  auto lines = lines_of(p, {ev::FilesCount{0, 1}, ev::Progress{50, 99.5f}, ev::TransferLabels{"a", "x 3.98 / 4.00"},
                            ev::Progress{100, 100}, ev::UpdateCompleted{}});
  // 99.5 is cut, not rounded, to 99%. The closing 100 gets no labels of its own, so
  // UpdateCompleted prints it with the last ones known, and both lines come as one string joined
  // by a line feed: five events give three strings.
  const std::vector<std::string> expected = {"[files] 1 to download", "[progress] 99% — x 3.98 / 4.00",
                                             "[progress] 100% — x 3.98 / 4.00\n[completed]"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace launcher::app
