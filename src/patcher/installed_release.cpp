#include "patcher/installed_release.h"

#include <nlohmann/json.hpp>

#include <set>
#include <system_error>

#include "core/atomic_file.h"
#include "core/settings.h"
#include "core/state_file.h"
#include "core/utf8_path.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "patcher/json_text.h"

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
  return write_file_atomic(file, installed_record_text(record));
}

std::string installed_record_text(const InstalledRelease& record) {
  // Keys in the library's (sorted) order, one space per level.
  std::string out;
  std::size_t room = record.manifest.size() + record.manifest.size() / 4 + record.accepted_digest.size() + 64;
  for (const auto& f : record.files) room += f.size() + 6;
  out.reserve(room);
  out += "{\n \"accepted_digest\": ";
  append_json_string_replacing(out, record.accepted_digest);
  out += ",\n \"files\": ";
  if (record.files.empty()) {
    out += "[]";
  } else {
    out += '[';
    bool first = true;
    for (const auto& f : record.files) {
      out += first ? "\n  " : ",\n  ";
      first = false;
      append_json_string_replacing(out, f);
    }
    out += "\n ]";
  }
  out += ",\n \"manifest\": ";
  append_json_string_replacing(out, record.manifest);
  out += "\n}\n";
  return out;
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
  return body && *body == installed_record_text(record);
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
