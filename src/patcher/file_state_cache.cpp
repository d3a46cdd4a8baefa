#include "patcher/file_state_cache.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <iterator>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json_values.h"
#include "core/state_file.h"
#include "core/text.h"
#include "patcher/json_text.h"
#include "platform/atomic_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {

namespace od = simdjson::ondemand;
using json_values::Kind;
using json_values::Value;
using simdjson::error_code;

// Reads the cache file straight into the map with simdjson, in one pass that
// looks at every value, with the outcome of a document-tree read: unknown
// keys are ignored, a key given twice counts with its last value, a record
// that lacks a field or holds one of the wrong type fails the whole file.
class CacheWalk {
 public:
  FileStateCache cache;
  json_values::Walk walk{DuplicateKeys::Allowed};
  bool top_is_object = false;
  bool entries_bad = false;  // the last `entries` is not an object
  // Keys whose last record is unusable, with the reason.
  std::unordered_map<std::string, std::string> bad_records;

  error_code read(std::string_view text) {
    return json_values::read_object_document(text, top_is_object, [&](od::object top) { return top_object(top); });
  }

 private:
  error_code top_object(od::object top) {
    return json_values::for_each_field(top, [&](std::string_view name, od::value v) -> error_code {
      if (name != "entries") return json_values::skip(v, walk, 1);
      // A later `entries` replaces an earlier one.
      cache.entries.clear();
      bad_records.clear();
      od::json_type type;
      if (const auto e = v.type().get(type)) return e;
      entries_bad = type != od::json_type::object;
      if (entries_bad) return json_values::skip(v, walk, 1);
      od::object entries;
      if (const auto e = v.get_object().get(entries)) return e;
      return records(entries);
    });
  }

  error_code records(od::object entries) {
    return json_values::for_each_field(entries, [&](std::string_view name, od::value v) -> error_code {
      std::string key(name);
      od::json_type type;
      if (const auto e = v.type().get(type)) return e;
      if (type != od::json_type::object) {
        mark_bad(std::move(key), "must be an object");
        return json_values::skip(v, walk, 2);
      }
      od::object object;
      if (const auto e = v.get_object().get(object)) return e;
      return record(std::move(key), object);
    });
  }

  error_code record(std::string key, od::object object) {
    CachedFileState state;
    unsigned seen = 0, bad = 0;
    const auto failed = json_values::for_each_field(object, [&](std::string_view name, od::value v) -> error_code {
      Value value;
      if (const auto e = json_values::read(v, value, walk, 3)) return e;
      // A field given twice counts with its last value.
      const auto take = [&](unsigned bit, bool good) {
        seen |= bit;
        if (good) bad &= ~bit;
        else bad |= bit;
      };
      if (name == "size") {
        take(kSize, value.kind == Kind::Unsigned);
        state.size = value.number;
      } else if (name == "modified_unix_sec") {
        take(kModified, value.kind == Kind::Unsigned);
        state.modified_unix_sec = value.number;
      } else if (name == "sha256") {
        take(kSha, value.kind == Kind::String);
        if (value.kind == Kind::String) state.sha256.assign(value.text);
      } else if (name == "last_seen_unix_sec") {
        take(kLastSeen, value.kind == Kind::Unsigned);
        state.last_seen_unix_sec = value.number;
      }
      return simdjson::SUCCESS;
    });
    if (failed) return failed;
    static constexpr std::pair<unsigned, const char*> kFields[] = {
        {kSize, "size"}, {kModified, "modified_unix_sec"}, {kSha, "sha256"}, {kLastSeen, "last_seen_unix_sec"}};
    for (const auto& [bit, field] : kFields) {
      if (!(seen & bit)) {
        mark_bad(std::move(key), fmt::format("'{}' is missing", field));
        return simdjson::SUCCESS;
      }
      if (bad & bit) {
        mark_bad(std::move(key), fmt::format("'{}' has the wrong type", field));
        return simdjson::SUCCESS;
      }
    }
    if (!bad_records.empty()) bad_records.erase(key);
    cache.entries.insert_or_assign(std::move(key), std::move(state));
    return simdjson::SUCCESS;
  }

  void mark_bad(std::string key, std::string why) {
    cache.entries.erase(key);
    bad_records.insert_or_assign(std::move(key), std::move(why));
  }

  static constexpr unsigned kSize = 1, kModified = 2, kSha = 4, kLastSeen = 8;
};

}  // namespace

std::expected<FileStateCache, std::string> FileStateCache::parse(std::string_view text) {
  CacheWalk reader;
  // A record takes some 150 to 250 bytes of text: room for all of them at once.
  reader.cache.entries.reserve(text.size() / 200);
  if (const auto failed = reader.read(text))
    return std::unexpected(
        json_values::refused_text(text, failed, reader.top_is_object, reader.walk, "cache must be a JSON object"));
  if (reader.entries_bad) return std::unexpected(std::string("'entries' must be an object"));
  if (!reader.bad_records.empty()) {
    const auto& [key, why] = *reader.bad_records.begin();
    return std::unexpected(fmt::format("record '{}': {}", key, why));
  }
  return std::move(reader.cache);
}

std::string FileStateCache::serialize() const {
  // Written out directly, byte for byte what the JSON library's two-space dump
  // gives: its ordered object looks every new key up linearly, which makes a
  // cache of tens of thousands of files quadratic.
  if (entries.empty()) return "{\n  \"entries\": {}\n}";
  std::string out = "{\n  \"entries\": {";
  std::size_t room = 0;
  for (const auto& [key, s] : entries) room += key.size() + s.sha256.size() + 160;
  out.reserve(room);
  bool first = true;
  for (const auto& [key, s] : entries) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    append_json_string(out, key);
    out += ": {\n      \"size\": ";
    append_json_number(out, s.size);
    out += ",\n      \"modified_unix_sec\": ";
    append_json_number(out, s.modified_unix_sec);
    out += ",\n      \"sha256\": ";
    append_json_string(out, s.sha256);
    out += ",\n      \"last_seen_unix_sec\": ";
    append_json_number(out, s.last_seen_unix_sec);
    out += "\n    }";
  }
  out += "\n  }\n}";
  return out;
}

std::size_t FileStateCache::prune(std::uint64_t now) {
  return std::erase_if(entries, [now](const auto& kv) {
    return kv.second.last_seen_unix_sec < now && now - kv.second.last_seen_unix_sec > kCacheMaxAgeSec;
  });
}

bool FileStateCache::vouches_for(const std::string& manifest_path, std::uint64_t size, std::uint64_t modified,
                                 std::string_view sha256) const {
  auto it = entries.find(manifest_path);
  return it != entries.end() && it->second.size == size && it->second.modified_unix_sec == modified &&
         it->second.sha256 == sha256;
}

std::optional<FileStateCache> read_file_state_cache(const fs::path& path) {
  const auto text = read_state_file(path, state_limits::kFileStateCache);
  if (!text) return std::nullopt;
  auto parsed = FileStateCache::parse(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

FileStateCache load_file_state_cache(const fs::path& path) {
  return read_file_state_cache(path).value_or(FileStateCache{});
}

std::expected<void, std::string> save_file_state_cache(const FileStateCache& cache, const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  return platform::write_file_atomic(path, cache.serialize());
}

}  // namespace launcher::patcher
