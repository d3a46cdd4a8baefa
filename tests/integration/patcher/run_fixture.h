#pragma once
// What the scheduler and update-run tests share: a context on a fresh event
// queue, the events it received, and a small release written on disk.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/messages.h"
#include "patcher/context.h"
#include "patcher/manifest.h"
#include "patcher/update_run.h"
#include "support/patcher_fixtures.h"

namespace launcher::testing_run {

namespace fs = std::filesystem;

struct ContextWithEvents {
  std::shared_ptr<patcher::PatcherContext> ctx;
  EventReceiver events;

  // Everything received so far.
  std::vector<HostEvent> drain();
};

ContextWithEvents make_context(const fs::path& game_dir, std::string source, std::uint64_t max_parallel = 8);

template <class T>
std::vector<T> only(const std::vector<HostEvent>& events) {
  std::vector<T> out;
  for (const auto& e : events)
    if (const T* v = std::get_if<T>(&e)) out.push_back(*v);
  return out;
}

std::vector<std::string> log_lines(const std::vector<HostEvent>& events);

template <class T>
std::size_t count_of(const std::vector<HostEvent>& events) {
  return only<T>(events).size();
}

// A release folder ("game/manifest.json" and the files under "game/") made
// from `files` (manifest path -> content); signed when `secret_key` is given
// (64 bytes, libsodium form).
patcher::Manifest write_release(const fs::path& release, const std::map<std::string, std::string>& files,
                                const std::string& secret_key = {});

// Options of a run that keeps its cache ("cache.json") in `data_folder` and
// its installed record in `record`, with two downloads and pauses of 1 ms.
patcher::UpdateRunOptions recorded_run_options(const fs::path& data_folder, const fs::path& record);

using patcher::test::read_file;
using patcher::test::write_file;

}  // namespace launcher::testing_run
