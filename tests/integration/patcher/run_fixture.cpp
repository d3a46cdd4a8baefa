/*
 * Builds the surroundings of a patcher run for the tests: a context whose events go into a fresh
 * channel, a release folder on disk and run options with short pauses. A test makes the context,
 * lets the patcher run on it, then drains the receiving end and picks events out by type.
 */
#include "run_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/messages.h"
#include "patcher/hashing.h"
#include "support/signing_key.h"

namespace launcher::testing_run {

std::vector<HostEvent> ContextWithEvents::drain() {
  // Events are taken out of the queue, so a second call returns only what arrived in between. The
  // loop stops at the first empty poll and doesn't wait.
  std::vector<HostEvent> out;
  while (auto e = events.try_recv()) out.push_back(std::move(*e));
  return out;
}

ContextWithEvents make_context(const fs::path& game_dir, std::string source, std::uint64_t max_parallel) {
  auto [tx, rx] = make_channel<HostEvent>();
  auto ctx = std::make_shared<patcher::PatcherContext>();
  ctx->events = tx;
  ctx->config.game.game_path = game_dir.string();
  ctx->active_source->set(std::move(source));
  LauncherSettings s;
  s.max_parallel_downloads = max_parallel;
  s.cache_in_appdata = false;
  s.language = "en";
  ctx->settings = std::make_shared<SharedSettings>(s);
  return {ctx, std::move(rx)};
}

std::vector<std::string> log_lines(const std::vector<HostEvent>& events) {
  std::vector<std::string> out;
  for (const auto& l : only<ev::LogLine>(events)) out.push_back(l.text);
  return out;
}

patcher::Manifest write_release(const fs::path& release, const std::map<std::string, std::string>& files,
                                const std::string& secret_key) {
  patcher::Manifest m;
  m.version = "1.0";
  for (const auto& [path, content] : files) {
    write_file(release / "game" / path, content);
    patcher::Sha256 h;
    // Size and hash come from the same content that was just written, so the manifest matches the
    // files.
    h.update(std::string_view(content));
    m.files.push_back({path, content.size(), h.finish(), false, std::nullopt, std::nullopt});
  }
  // Serialized once: the signature has to cover exactly the bytes stored in manifest.json.
  const std::string bytes = patcher::serialize_manifest(m);
  write_file(release / "game" / "manifest.json", bytes);
  if (!secret_key.empty()) write_file(release / "game" / "manifest.sig", test::sign_base64(bytes, secret_key) + "\n");
  return m;
}

patcher::UpdateRunOptions recorded_run_options(const fs::path& data_folder, const fs::path& record) {
  using namespace std::chrono_literals;
  patcher::UpdateRunOptions o;
  o.download.processors = 2;
  o.download.retry_unit = 1ms;
  o.download.verify_retry_pause = 1ms;
  o.check.cache_path = data_folder / "cache.json";
  // The check and the download share one cache file.
  o.download.cache_path = o.check.cache_path;
  o.installed_record = record;
  return o;
}

}  // namespace launcher::testing_run
