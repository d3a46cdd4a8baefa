// How long the window thread spends turning a burst of queued host events
// into page patches: 10,000 events of a busy parallel download, drained the
// way the 50 ms tick drains them (at most 64 per tick). Prints the number of
// ticks, the time per tick (median, worst) and in all, and the script bytes
// that would reach the page.
//
//   bench_drain [EVENTS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/page_patch.h"

using namespace launcher;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 10000;
  auto [tx, rx] = make_channel<HostEvent>();
  for (int i = 0; i < events; ++i) {
    const std::string path = "data/pack" + std::to_string(i % 14) + ".bin";
    switch (i % 5) {
      case 0: tx.send(ev::ActiveFileProgress{path, "12.50 MB / 40.00 MB", "8.20 MB/s", float(i % 100)}); break;
      case 1: tx.send(ev::Progress{float(i % 100), float(i) * 100.f / float(events)}); break;
      case 2: tx.send(ev::TransferLabels{path, "8.20 MB/s  120.00 MB / 900.00 MB"}); break;
      case 3: tx.send(ev::LogLine{"Загрузка https://mirror.example/game/" + path + " (попытка 1)"}); break;
      default: tx.send(ev::FileStarted{path, "mirror.example"}); break;
    }
  }
  gui::HostViewState state;
  std::size_t script_bytes = 0, scripts = 0;
  std::vector<double> tick_ms;
  std::size_t taken = 0;
  const auto all_start = Clock::now();
  while (taken < static_cast<std::size_t>(events)) {
    const auto t0 = Clock::now();
    const std::size_t n = gui::drain_host_events(rx, "en", state, [&](const std::string& s) {
      script_bytes += s.size();
      ++scripts;
    });
    tick_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (n > gui::kEventsPerTick) {
      std::fprintf(stderr, "a tick took %zu events\n", n);
      return 1;
    }
    taken += n;
  }
  const double total = std::chrono::duration<double, std::milli>(Clock::now() - all_start).count();
  std::sort(tick_ms.begin(), tick_ms.end());
  std::printf("drain: %d events in %zu ticks (at most %zu each, %.1f s of 50 ms ticks); "
              "per tick median %.3f ms, worst %.3f ms; in all %.1f ms; %zu scripts, %.1f KiB\n",
              events, tick_ms.size(), gui::kEventsPerTick, tick_ms.size() * 0.05, tick_ms[tick_ms.size() / 2],
              tick_ms.back(), total, scripts, script_bytes / 1024.0);
  return 0;
}
