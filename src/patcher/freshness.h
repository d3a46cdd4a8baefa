#pragma once
// Fresh releases only: a signed manifest may carry a release sequence number
// and an expiry time. The launcher refuses an expired manifest, and remembers
// per update source the highest sequence it has accepted, refusing an older
// one (a mirror replaying an earlier signed release).
//
// The update source, for this purpose, is the publisher: the manifest public
// key. Every mirror of a project serves releases signed with that key, so a
// mirror seen for the first time cannot replay an old release either.
// Sequences are remembered only from manifests whose signature was checked;
// an unsigned number could otherwise lock the launcher out of later releases.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "patcher/manifest.h"

namespace launcher::patcher {

// The key under which sequences of releases signed with `public_key` are
// remembered ("ed25519:" and the key in lower case); nullopt for a blank key.
std::optional<std::string> sequence_source_key(std::string_view public_key);

// The decision for one manifest: refused (the message), else accepted.
// `accepted_sequence` is the highest sequence accepted before for its source;
// once there is one, a manifest without a sequence is refused as older.
std::expected<void, std::string> check_freshness(const Manifest& manifest, std::uint64_t now_unix_sec,
                                                 std::optional<std::uint64_t> accepted_sequence);

// The remembered sequences: "release_sequences.json" in the per-user data
// folder, {"sources": {key: sequence}}. A missing or broken file reads empty.
std::map<std::string, std::uint64_t> load_accepted_sequences(const std::filesystem::path& file);
std::expected<void, std::string> save_accepted_sequences(const std::filesystem::path& file,
                                                         const std::map<std::string, std::uint64_t>& sequences);

// The update run's step after the manifest is verified: checks it against the
// clock and the remembered sequence and remembers a higher one. `store`
// nullopt: no per-user folder, nothing remembered. A failed save of the store
// is not a refusal: it comes back as `note` (a log line).
struct FreshnessOutcome {
  std::optional<std::string> note;
};
std::expected<FreshnessOutcome, std::string> accept_fresh_release(const Manifest& manifest, std::string_view public_key,
                                                                  const std::optional<std::filesystem::path>& store,
                                                                  std::uint64_t now_unix_sec);

std::uint64_t unix_now();

}  // namespace launcher::patcher
