/*
 * Builds what patcher tests run against: a release folder on disk, signed or not, and a patcher
 * context whose events the test can read back. A test writes a release, passes its folder to
 * make_context as the source, runs patcher code on the context, then drains the events and picks
 * them out by type. The context holds the sending end of the channel and the returned struct the
 * receiving end.
 */
#include "run_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sodium.h>

#include "patcher/hashing.h"

namespace launcher::testing_run {

// Takes events until try_recv comes back empty, so a later call returns only what was sent since
// this one.
std::vector<HostEvent> ContextWithEvents::drain() {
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

// A file that cannot be opened reads as "", just like an empty one, so existence needs its own
// check.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::pair<std::string, std::string> make_key_pair() {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  // Two digits per byte plus the terminating zero: 32 key bytes need 65 characters.
  char hex[crypto_sign_PUBLICKEYBYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
  // The secret key stays raw; the explicit length keeps zero bytes inside it.
  return {hex, std::string(reinterpret_cast<char*>(sk), sizeof sk)};
}

// The secret key must be the raw bytes, not hex. An empty one leaves the release without
// manifest.sig.
patcher::Manifest write_release(const fs::path& release, const std::map<std::string, std::string>& files,
                                const std::string& secret_key) {
  patcher::Manifest m;
  m.version = "1.0";
  for (const auto& [path, content] : files) {
    write_file(release / "game" / path, content);
    patcher::Sha256 h;
    h.update(std::string_view(content));
    m.files.push_back({path, content.size(), h.finish(), false, std::nullopt, std::nullopt});
  }
  // One string is both written and signed, because a single differing byte would make the
  // signature fail.
  const std::string bytes = patcher::serialize_manifest(m);
  write_file(release / "game" / "manifest.json", bytes);
  if (!secret_key.empty()) {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         reinterpret_cast<const unsigned char*>(secret_key.data()));
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    write_file(release / "game" / "manifest.sig", std::string(b64) + "\n");
  }
  return m;
}

}  // namespace launcher::testing_run
