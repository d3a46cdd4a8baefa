/*
 * Decides whether a manifest is recent enough to install and keeps the record that this rests on.
 * The publisher's key selects the remembered number, the manifest is judged against the clock and
 * that number, and a higher number is then written back. The judgement itself touches no file,
 * while loading and saving handle the whole map of publishers at once.
 */
#include "patcher/freshness.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>

#include "core/state_file.h"
#include "core/text.h"
#include "platform/atomic_file.h"

namespace launcher::patcher {
namespace {
constexpr std::uint64_t kLastSecondOfYear9999 = 253402300799;
}  // namespace

// Trimming and lower-casing make one key written in different ways lead to the same entry.
std::optional<std::string> sequence_source_key(std::string_view public_key) {
  const auto trimmed = text::trim(public_key);
  if (trimmed.empty()) return std::nullopt;
  return "ed25519:" + text::to_lower_ascii(trimmed);
}

std::expected<void, std::string> check_freshness(const Manifest& manifest, std::uint64_t now_unix_sec,
                                                 std::optional<std::uint64_t> accepted_sequence) {
  // The expiry second itself still passes: with an expiry of 1000, a clock at 1000 is accepted and
  // 1001 is refused.
  if (manifest.expires_unix_sec && now_unix_sec > *manifest.expires_unix_sec) {
    // The limit affects only the date shown, keeping it within four-digit years that can be
    // converted; the comparison above used the full value.
    const auto when =
        static_cast<std::time_t>(std::min<std::uint64_t>(*manifest.expires_unix_sec, kLastSecondOfYear9999));
    return std::unexpected(fmt::format(
        "Манифест просрочен: срок его действия истёк {:%Y-%m-%d %H:%M} UTC. Источник отдаёт устаревший выпуск",
        fmt::gmtime(when)));
  }
  // Nothing accepted before means there is nothing to compare with, so a first release passes with
  // or without a number.
  if (!accepted_sequence) return {};
  // Once a numbered release of this publisher was accepted, one without a
  // number can only be an older release from before numbers were used.
  if (!manifest.release_sequence)
    return std::unexpected(fmt::format(
        "Устаревший выпуск: манифест без номера, а уже принят выпуск номер {}. Источник отдаёт старый манифест",
        *accepted_sequence));
  // An equal number passes, so the current release can be checked again: after 7, both 7 and 8 are
  // accepted and 6 is refused.
  if (*manifest.release_sequence < *accepted_sequence)
    return std::unexpected(
        fmt::format("Устаревший выпуск: номер {} меньше уже принятого ({}). Источник отдаёт старый манифест",
                    *manifest.release_sequence, *accepted_sequence));
  return {};
}

std::map<std::string, std::uint64_t> load_accepted_sequences(const std::filesystem::path& file) {
  std::map<std::string, std::uint64_t> out;
  auto body = read_state_file(file, state_limits::kReleaseSequences);
  if (!body) return out;
  // With exceptions off, broken JSON gives a discarded value that is no object, so it leaves
  // through the same test as a wrong shape.
  auto doc = nlohmann::json::parse(*body, nullptr, false);
  if (!doc.is_object() || !doc.contains("sources") || !doc["sources"].is_object()) return out;
  // A negative, fractional or text value is skipped, and its publisher then counts as having no
  // accepted release.
  for (const auto& [key, value] : doc["sources"].items())
    if (value.is_number_unsigned()) out[key] = value.get<std::uint64_t>();
  return out;
}

// Writes the whole document anew, so the map must hold the entries of other publishers too, or
// they are lost.
std::expected<void, std::string> save_accepted_sequences(const std::filesystem::path& file,
                                                         const std::map<std::string, std::uint64_t>& sequences) {
  nlohmann::json doc;
  doc["sources"] = nlohmann::json::object();
  for (const auto& [key, value] : sequences) doc["sources"][key] = value;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return platform::write_file_atomic(file, doc.dump(2) + "\n");
}

std::expected<FreshnessOutcome, std::string> accept_fresh_release(const Manifest& manifest, std::string_view public_key,
                                                                  const std::optional<std::filesystem::path>& store,
                                                                  std::uint64_t now_unix_sec) {
  const auto source = sequence_source_key(public_key);
  // Without a key or a store, the accepted number stays empty and only the expiry time can refuse
  // the manifest.
  const bool known_publisher = source && store;
  std::map<std::string, std::uint64_t> sequences;
  std::optional<std::uint64_t> accepted;
  if (known_publisher) {
    sequences = load_accepted_sequences(*store);
    if (auto it = sequences.find(*source); it != sequences.end()) accepted = it->second;
  }
  // Comes before the write, so a refused manifest leaves the store as it was.
  if (auto fresh = check_freshness(manifest, now_unix_sec, accepted); !fresh) return std::unexpected(fresh.error());
  FreshnessOutcome out;
  // Only a rise is stored: after 7, a 9 is written, while another 7 or a manifest without a number
  // causes no write.
  if (known_publisher && manifest.release_sequence && (!accepted || *manifest.release_sequence > *accepted)) {
    sequences[*source] = *manifest.release_sequence;
    if (auto saved = save_accepted_sequences(*store, sequences); !saved)
      out.note = fmt::format("Не удалось сохранить номер выпуска: {}", saved.error());
  }
  return out;
}

std::uint64_t unix_now() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 reads as 0; converted directly, the negative count would wrap to a
  // huge time and make manifests look expired.
  return s.count() < 0 ? 0 : static_cast<std::uint64_t>(s.count());
}

}  // namespace launcher::patcher
