#include "patcher/file_state_cache.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/state_file.h"
#include "core/text.h"
#include "patcher/exact_json_layout.h"
#include "patcher/json_text.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {

// Reads the cache file straight into the map in one event-driven pass of the
// JSON reader, with the outcome of a document-tree read: unknown keys are
// ignored, a key given twice counts with its last value, a record that lacks a
// field or holds one of the wrong type fails the whole file.
class CacheReader {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  FileStateCache cache;
  std::optional<std::string> error;  // a syntax error
  bool top_is_object = false;
  bool entries_bad = false;  // the last `entries` is not an object
  // Keys whose last record is unusable, with the reason.
  std::unordered_map<std::string, std::string> bad_records;

  bool null() { return value(Kind::Other); }
  bool boolean(bool) { return value(Kind::Other); }
  bool number_integer(number_integer_t) { return value(Kind::Other); }
  bool number_unsigned(number_unsigned_t v) {
    number_ = v;
    return value(Kind::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) { return value(Kind::Other); }
  bool string(string_t& v) {
    string_ = &v;
    return value(Kind::String);
  }
  bool binary(binary_t&) { return value(Kind::Other); }

  bool start_object(std::size_t) {
    const Frame parent = frames_.empty() ? Frame::Root : frames_.back();
    Frame frame = Frame::Ignored;
    if (parent == Frame::Root) {
      top_is_object = true;
      frame = Frame::Top;
    } else if (parent == Frame::Top && field_ == Field::Entries) {
      // A later `entries` replaces an earlier one.
      cache.entries.clear();
      bad_records.clear();
      entries_bad = false;
      frame = Frame::Entries;
    } else if (parent == Frame::Entries) {
      record_ = CachedFileState{};
      seen_ = 0;
      bad_ = 0;
      frame = Frame::Record;
    } else {
      value(Kind::Other);
    }
    frames_.push_back(frame);
    return true;
  }
  bool start_array(std::size_t) {
    value(Kind::Other);
    frames_.push_back(Frame::Ignored);
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool end_object() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame == Frame::Record) finish_record();
    return true;
  }

  bool key(string_t& k) {
    switch (frames_.back()) {
      case Frame::Top:
        field_ = k == "entries" ? Field::Entries : Field::Other;
        break;
      case Frame::Entries:
        record_key_ = std::move(k);
        break;
      case Frame::Record:
        field_ = k == "size"                 ? Field::Size
                 : k == "modified_unix_sec"  ? Field::Modified
                 : k == "sha256"             ? Field::Sha256
                 : k == "last_seen_unix_sec" ? Field::LastSeen
                                             : Field::Other;
        break;
      default:
        break;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }

 private:
  enum class Frame : std::uint8_t { Root, Top, Entries, Record, Ignored };
  enum class Field : std::uint8_t { Other, Entries, Size, Modified, Sha256, LastSeen };
  enum class Kind : std::uint8_t { Unsigned, String, Other };

  bool value(Kind kind) {
    if (frames_.empty()) return true;  // a document that is not an object
    switch (frames_.back()) {
      case Frame::Top:
        if (field_ == Field::Entries) {
          cache.entries.clear();
          bad_records.clear();
          entries_bad = true;
        }
        break;
      case Frame::Entries:
        mark_bad(std::move(record_key_), "must be an object");
        break;
      case Frame::Record:
        record_value(kind);
        break;
      default:
        break;
    }
    return true;
  }

  void record_value(Kind kind) {
    const auto set_unsigned = [&](std::uint64_t& into, unsigned bit) {
      seen_ |= bit;
      bad_ &= ~bit;
      if (kind == Kind::Unsigned)
        into = number_;
      else
        bad_ |= bit;
    };
    switch (field_) {
      case Field::Size:
        set_unsigned(record_.size, kSize);
        break;
      case Field::Modified:
        set_unsigned(record_.modified_unix_sec, kModified);
        break;
      case Field::LastSeen:
        set_unsigned(record_.last_seen_unix_sec, kLastSeen);
        break;
      case Field::Sha256:
        seen_ |= kSha;
        bad_ &= ~kSha;
        if (kind == Kind::String)
          record_.sha256 = std::move(*string_);
        else
          bad_ |= kSha;
        break;
      default:
        break;
    }
  }

  void finish_record() {
    static constexpr std::pair<unsigned, const char*> kFields[] = {
        {kSize, "size"}, {kModified, "modified_unix_sec"}, {kSha, "sha256"}, {kLastSeen, "last_seen_unix_sec"}};
    for (const auto& [bit, name] : kFields) {
      if (!(seen_ & bit)) return mark_bad(std::move(record_key_), fmt::format("'{}' is missing", name));
      if (bad_ & bit) return mark_bad(std::move(record_key_), fmt::format("'{}' has the wrong type", name));
    }
    bad_records.erase(record_key_);
    cache.entries.insert_or_assign(std::move(record_key_), std::move(record_));
    bad_ = 0;
  }

  void mark_bad(std::string key, std::string why) {
    cache.entries.erase(key);
    bad_records.insert_or_assign(std::move(key), std::move(why));
    bad_ = 0;
  }

  static constexpr unsigned kSize = 1, kModified = 2, kSha = 4, kLastSeen = 8;

  std::vector<Frame> frames_;
  Field field_ = Field::Other;
  std::string record_key_;
  CachedFileState record_;
  unsigned seen_ = 0, bad_ = 0;
  std::uint64_t number_ = 0;
  string_t* string_ = nullptr;
};

// Reads the text exactly as serialize() writes it, without a general JSON
// reader: the cache is read at every check and the file is normally our own
// output. Anything else (other spacing, escapes, other or missing fields,
// numbers outside the plain unsigned form) gives nullopt and goes to the JSON
// reader, so every text reads as the JSON reader reads it.
struct WrittenLayout {
  static std::optional<FileStateCache> read(std::string_view text) {
    ExactJsonLayout in{text};
    FileStateCache cache;
    if (!in.take("{\n  \"entries\": {")) return std::nullopt;
    if (in.take("}\n}")) return in.at_end() ? std::optional(std::move(cache)) : std::nullopt;
    cache.entries.reserve(text.size() / 200);
    if (!in.take("\n    ")) return std::nullopt;
    for (;;) {
      CachedFileState s;
      const auto key = in.string();
      if (!key || !in.take(": {\n      \"size\": ") || !in.number(s.size) ||
          !in.take(",\n      \"modified_unix_sec\": ") || !in.number(s.modified_unix_sec) ||
          !in.take(",\n      \"sha256\": "))
        return std::nullopt;
      const auto sha = in.string();
      if (!sha || !in.take(",\n      \"last_seen_unix_sec\": ") || !in.number(s.last_seen_unix_sec) ||
          !in.take("\n    }"))
        return std::nullopt;
      s.sha256 = *sha;
      cache.entries.insert_or_assign(std::string(*key), std::move(s));  // a key given twice: the last counts
      if (in.take(",\n    ")) continue;
      if (in.take("\n  }\n}") && in.at_end()) return cache;
      return std::nullopt;
    }
  }

};

}  // namespace

std::expected<FileStateCache, std::string> FileStateCache::parse(std::string_view text) {
  if (auto own = WrittenLayout::read(text)) return std::move(*own);
  CacheReader reader;
  // A record takes some 150 to 250 bytes of text: room for all of them at once.
  reader.cache.entries.reserve(text.size() / 200);
  try {
    nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &reader);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (reader.error) return std::unexpected(std::move(*reader.error));
  if (!reader.top_is_object) return std::unexpected(std::string("cache must be a JSON object"));
  if (reader.entries_bad) return std::unexpected(std::string("'entries' must be an object"));
  if (!reader.bad_records.empty()) {
    const auto& [key, why] = *reader.bad_records.begin();
    return std::unexpected(fmt::format("record '{}': {}", key, why));
  }
  return std::move(reader.cache);
}

namespace {

}  // namespace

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

FileStateCache load_file_state_cache(const fs::path& path) { return read_file_state_cache(path).value_or(FileStateCache{}); }

std::expected<void, std::string> save_file_state_cache(const FileStateCache& cache, const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  return write_file_atomic(path, cache.serialize());
}

}  // namespace launcher::patcher
