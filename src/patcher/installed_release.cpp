#include "patcher/installed_release.h"

#include <nlohmann/json.hpp>

#include <set>
#include <system_error>

#include "core/settings.h"
#include "core/state_file.h"
#include "core/utf8_path.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "patcher/json_text.h"
#include "platform/atomic_file.h"

namespace launcher::patcher {

std::filesystem::path installed_release_path(const std::filesystem::path& data_folder,
                                             const std::filesystem::path& game_dir) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(game_dir, ec);
  if (ec) absolute = game_dir;
  absolute = absolute.lexically_normal();
  if (absolute.filename().empty() && absolute.has_relative_path()) absolute = absolute.parent_path();
  Sha256 hash;
  hash.update(path_to_utf8(absolute));
  return data_folder / ("installed_" + hash.finish().substr(0, 16) + ".json");
}

std::optional<std::filesystem::path> installed_release_path(const std::filesystem::path& game_dir) {
  const auto cache = file_state_cache_path();
  if (!cache) return std::nullopt;
  return installed_release_path(cache->parent_path(), game_dir);
}

InstalledRelease load_installed_release(const std::filesystem::path& file) {
  InstalledRelease out;
  auto body = read_state_file(file, state_limits::kInstalledRelease);
  if (!body) return out;
  auto doc = nlohmann::json::parse(*body, nullptr, false);
  if (!doc.is_object()) return out;
  if (auto it = doc.find("files"); it != doc.end() && it->is_array())
    for (const auto& item : *it) {
      if (!item.is_string()) continue;
      if (auto clean = sanitize_manifest_path(item.get<std::string>())) out.files.push_back(std::move(*clean));
    }
  if (auto it = doc.find("manifest"); it != doc.end() && it->is_string()) out.manifest = it->get<std::string>();
  if (auto it = doc.find("accepted_digest"); it != doc.end() && it->is_string())
    out.accepted_digest = it->get<std::string>();
  return out;
}

std::expected<void, std::string> save_installed_release(const std::filesystem::path& file,
                                                        const InstalledRelease& record) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  return platform::write_file_atomic(file, installed_record_text(record));
}

namespace {

// The record's text, piece by piece, to `out` (raw pieces and string values).
// Keys in the JSON library's (sorted) order, one space per level.
template <class Out>
void write_record(const InstalledRelease& record, Out& out) {
  out.raw("{\n \"accepted_digest\": ");
  out.string(record.accepted_digest);
  out.raw(",\n \"files\": ");
  if (record.files.empty()) {
    out.raw("[]");
  } else {
    out.raw("[");
    bool first = true;
    for (const auto& f : record.files) {
      out.raw(first ? "\n  " : ",\n  ");
      first = false;
      out.string(f);
    }
    out.raw("\n ]");
  }
  out.raw(",\n \"manifest\": ");
  out.string(record.manifest);
  out.raw("\n}\n");
}

struct RecordText {
  std::string text;
  void raw(std::string_view piece) { text.append(piece); }
  void string(std::string_view value) { append_json_string_replacing(text, value); }
};

// Goes along a text that should read as the record, without building it.
struct RecordMatch {
  std::string_view rest;
  bool same = true;
  void raw(std::string_view piece) {
    if (same && rest.starts_with(piece)) rest.remove_prefix(piece.size());
    else same = false;
  }
  void string(std::string_view value) { same = same && take_json_string_replacing(rest, value); }
};

}  // namespace

std::string installed_record_text(const InstalledRelease& record) {
  RecordText out;
  std::size_t room = record.manifest.size() + record.manifest.size() / 4 + record.accepted_digest.size() + 64;
  for (const auto& f : record.files) room += f.size() + 6;
  out.text.reserve(room);
  write_record(record, out);
  return std::move(out.text);
}

InstalledRelease settled_record(const Manifest& manifest, std::string serialized) {
  InstalledRelease out;
  out.files = installed_file_list(manifest);
  out.accepted_digest = manifest_digest(serialized);
  out.manifest = std::move(serialized);
  return out;
}

bool installed_record_reads(const std::filesystem::path& file, const InstalledRelease& record) {
  const auto body = read_state_file(file, state_limits::kInstalledRelease);
  if (!body) return false;
  RecordMatch match{*body};
  write_record(record, match);
  return match.same && match.rest.empty();
}

std::string manifest_digest(const Manifest& manifest) { return manifest_digest(serialize_manifest(manifest)); }

std::string manifest_digest(std::string_view serialized) {
  Sha256 hash;
  hash.update(serialized);
  return hash.finish();
}

std::vector<std::string> installed_file_list(const Manifest& next) {
  std::vector<std::string> out;
  out.reserve(next.files.size());
  for (const auto& entry : next.files)
    if (auto clean = sanitize_manifest_path(entry.path)) out.push_back(std::move(*clean));
  return out;
}

std::vector<std::string> dropped_files(const std::vector<std::string>& installed, const Manifest& next) {
  std::set<std::string> wanted;
  for (const auto& entry : next.files)
    if (auto clean = sanitize_manifest_path(entry.path)) wanted.insert(local_file_key(*clean));
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& path : installed) {
    auto clean = sanitize_manifest_path(path);
    if (!clean || is_folder_lock_path(*clean)) continue;
    const std::string key = local_file_key(*clean);
    if (wanted.contains(key) || !seen.insert(key).second) continue;
    out.push_back(std::move(*clean));
  }
  return out;
}

}  // namespace launcher::patcher
