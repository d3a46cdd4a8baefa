#include "patcher/file_state_cache.h"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "core/atomic_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {
std::uint64_t unsigned_field(const nlohmann::json& rec, const char* name) {
  const auto& v = rec.at(name);
  if (!v.is_number_unsigned()) throw std::invalid_argument(fmt::format("'{}' must be an unsigned integer", name));
  return v.get<std::uint64_t>();
}
}  // namespace

std::expected<FileStateCache, std::string> FileStateCache::parse(std::string_view text) {
  try {
    const auto doc = nlohmann::json::parse(text);
    if (!doc.is_object()) return std::unexpected(std::string("cache must be a JSON object"));
    FileStateCache cache;
    auto it = doc.find("entries");
    if (it == doc.end()) return cache;
    if (!it->is_object()) return std::unexpected(std::string("'entries' must be an object"));
    for (const auto& [key, rec] : it->items()) {
      if (!rec.is_object()) return std::unexpected(fmt::format("record '{}' must be an object", key));
      CachedFileState s;
      s.size = unsigned_field(rec, "size");
      s.modified_unix_sec = unsigned_field(rec, "modified_unix_sec");
      const auto& sha = rec.at("sha256");
      if (!sha.is_string()) return std::unexpected(fmt::format("record '{}': 'sha256' must be a string", key));
      s.sha256 = sha.get<std::string>();
      s.last_seen_unix_sec = unsigned_field(rec, "last_seen_unix_sec");
      cache.entries.emplace(key, std::move(s));
    }
    return cache;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::string FileStateCache::serialize() const {
  // Written out directly: nlohmann's ordered object looks every new key up
  // linearly, which makes a cache of tens of thousands of files quadratic.
  // The text is the same as its two-space dump.
  if (entries.empty()) return "{\n  \"entries\": {}\n}";
  std::string out = "{\n  \"entries\": {";
  out.reserve(entries.size() * 200);
  bool first = true;
  for (const auto& [key, s] : entries) {
    out += first ? "\n" : ",\n";
    first = false;
    fmt::format_to(std::back_inserter(out),
                   "    {}: {{\n      \"size\": {},\n      \"modified_unix_sec\": {},\n      \"sha256\": {},\n"
                   "      \"last_seen_unix_sec\": {}\n    }}",
                   nlohmann::json(key).dump(), s.size, s.modified_unix_sec, nlohmann::json(s.sha256).dump(),
                   s.last_seen_unix_sec);
  }
  out += "\n  }\n}";
  return out;
}

void FileStateCache::prune(std::uint64_t now) {
  std::erase_if(entries, [now](const auto& kv) {
    return kv.second.last_seen_unix_sec < now && now - kv.second.last_seen_unix_sec > kCacheMaxAgeSec;
  });
}

bool FileStateCache::vouches_for(const std::string& manifest_path, std::uint64_t size, std::uint64_t modified,
                                 std::string_view sha256) const {
  auto it = entries.find(manifest_path);
  return it != entries.end() && it->second.size == size && it->second.modified_unix_sec == modified &&
         it->second.sha256 == sha256;
}

FileStateCache load_file_state_cache(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  auto parsed = FileStateCache::parse(ss.str());
  if (!parsed) return {};
  return std::move(*parsed);
}

std::expected<void, std::string> save_file_state_cache(const FileStateCache& cache, const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  return write_file_atomic(path, cache.serialize());
}

}  // namespace launcher::patcher
