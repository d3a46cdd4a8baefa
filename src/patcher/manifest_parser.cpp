// Reads manifest bytes straight into a Manifest: the layout the admin tool
// publishes directly, anything else in one event-driven pass of the JSON
// reader (no document tree, no second pass for keys given twice).
//
// The JSON reader judges a document in this order, whatever the order of its keys:
// 1. the syntax and keys given twice, in document order (the first wins);
// 2. the document is an object;
// 3. `version`, `base_url`, `mandatory_update`, `release_sequence`,
//    `expires_unix_sec`, `files`;
// 4. the entries of `files` in order, each field by field in the order
//    `path`, `size`, `sha256`, `compressed`, `compressed_size`, `url_override`.
// An entry's `chunk_index_sha256` and `chunk_tree_sha256` are optional extra
// data: a value of another type reads as absent and never makes the manifest
// invalid.
#include <fmt/format.h>

#include <cstdint>
#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "patcher/exact_json_layout.h"
#include "patcher/manifest.h"

namespace launcher::patcher {
namespace {

using nlohmann::json;

std::string field_error(std::string_view field, std::string_view what) {
  return fmt::format("поле '{}': {}", field, what);
}
// The reader's own text for a required key that is absent.
std::string missing_key(std::string_view field) {
  return fmt::format("[json.exception.out_of_range.403] key '{}' not found", field);
}
constexpr std::string_view kWantString = "ожидалась строка";
constexpr std::string_view kWantUnsigned = "ожидалось целое число без знака";
constexpr std::string_view kWantBool = "ожидалось логическое значение";

// What one known field holds after the pass.
enum class Seen : std::uint8_t { Absent, Good, Bad };

// Keys of a manifest object and of a file entry; Other is ignored.
enum class Key : std::uint8_t {
  Other,
  Version,
  BaseUrl,
  Mandatory,
  Files,
  Path,
  Size,
  Sha256,
  Compressed,
  CompressedSize,
  UrlOverride,
  ChunkIndexSha256,
  ChunkTreeSha256,
  Sequence,
  Expires,
};
constexpr std::size_t kKeyCount = 15;

enum class Frame : std::uint8_t { Top, Files, Entry, Ignored };

// One open object or array.
struct Level {
  Frame frame;
  bool is_object;
  // Known keys met in this object, one bit per Key; other keys by name.
  std::uint32_t known = 0;
  std::unique_ptr<std::unordered_set<std::string>> others;
};

class ManifestReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  Manifest manifest;
  std::optional<std::string> syntax_error;  // or a key given twice
  bool top_is_object = false;
  Seen version = Seen::Absent, base_url = Seen::Absent, mandatory = Seen::Absent, files = Seen::Absent;
  Seen sequence = Seen::Absent, expires = Seen::Absent;
  std::optional<std::string> first_entry_error;

  // --- values ----------------------------------------------------------------
  bool null() { return scalar(Kind::Null); }
  bool boolean(bool v) {
    bool_value_ = v;
    return scalar(Kind::Bool);
  }
  bool number_integer(number_integer_t v) {
    // "-0" is read as a signed zero; a non-negative value counts as unsigned.
    if (v < 0) return scalar(Kind::Other);
    unsigned_value_ = static_cast<std::uint64_t>(v);
    return scalar(Kind::Unsigned);
  }
  bool number_unsigned(number_unsigned_t v) {
    unsigned_value_ = v;
    return scalar(Kind::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) { return scalar(Kind::Other); }
  bool string(string_t& v) {
    string_value_ = &v;
    return scalar(Kind::String);
  }
  bool binary(binary_t&) { return scalar(Kind::Other); }

  // --- containers -------------------------------------------------------------
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Level& level = levels_.back();
    key_ = classify(level.frame, k);
    if (key_ != Key::Other) {
      const std::uint32_t bit = 1u << static_cast<unsigned>(key_);
      if (level.known & bit) return duplicate(k);
      level.known |= bit;
      return true;
    }
    if (!level.others) level.others = std::make_unique<std::unordered_set<std::string>>();
    if (!level.others->insert(k).second) return duplicate(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    syntax_error = e.what();
    return false;
  }

 private:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, String, Other, Container };

  static Key classify(Frame frame, std::string_view k) {
    if (frame == Frame::Top) {
      if (k == "version") return Key::Version;
      if (k == "base_url") return Key::BaseUrl;
      if (k == "mandatory_update") return Key::Mandatory;
      if (k == "release_sequence") return Key::Sequence;
      if (k == "expires_unix_sec") return Key::Expires;
      if (k == "files") return Key::Files;
    } else if (frame == Frame::Entry) {
      if (k == "path") return Key::Path;
      if (k == "size") return Key::Size;
      if (k == "sha256") return Key::Sha256;
      if (k == "compressed") return Key::Compressed;
      if (k == "compressed_size") return Key::CompressedSize;
      if (k == "url_override") return Key::UrlOverride;
      if (k == "chunk_index_sha256") return Key::ChunkIndexSha256;
      if (k == "chunk_tree_sha256") return Key::ChunkTreeSha256;
    }
    return Key::Other;
  }

  bool duplicate(const std::string& k) {
    syntax_error = fmt::format("ключ '{}' повторяется", k);
    return false;
  }

  // The frame a value at the current position belongs to.
  Frame parent() const { return levels_.empty() ? Frame::Ignored : levels_.back().frame; }
  bool at_root() const { return levels_.empty(); }

  bool scalar(Kind kind) {
    if (at_root()) return true;  // a document that is not an object
    switch (parent()) {
      case Frame::Top:
        top_value(kind);
        break;
      case Frame::Files:
        // An entry that is not an object.
        entry_error("элемент 'files' должен быть объектом");
        break;
      case Frame::Entry:
        entry_value(kind);
        break;
      case Frame::Ignored:
        break;
    }
    return true;
  }

  void top_value(Kind kind) {
    switch (key_) {
      case Key::Version:
        version = take_string(kind, manifest.version);
        break;
      case Key::BaseUrl:
        base_url = take_string(kind, manifest.base_url);
        break;
      case Key::Mandatory:
        mandatory = kind == Kind::Bool ? Seen::Good : Seen::Bad;
        if (kind == Kind::Bool) manifest.mandatory_update = bool_value_;
        break;
      case Key::Sequence:
        sequence = take_optional_unsigned(kind, manifest.release_sequence);
        break;
      case Key::Expires:
        expires = take_optional_unsigned(kind, manifest.expires_unix_sec);
        break;
      case Key::Files:
        files = Seen::Bad;  // an array opens a frame instead
        break;
      default:
        break;
    }
  }

  void entry_value(Kind kind) {
    const auto field = static_cast<std::size_t>(key_);
    switch (key_) {
      case Key::Path:
        entry_seen_[field] = take_string(kind, entry_.path);
        break;
      case Key::Size:
        entry_seen_[field] = kind == Kind::Unsigned ? Seen::Good : Seen::Bad;
        if (kind == Kind::Unsigned) entry_.size = unsigned_value_;
        break;
      case Key::Sha256:
        entry_seen_[field] = take_string(kind, entry_.sha256);
        break;
      case Key::Compressed:
        entry_seen_[field] = kind == Kind::Bool ? Seen::Good : Seen::Bad;
        if (kind == Kind::Bool) entry_.compressed = bool_value_;
        break;
      case Key::CompressedSize:
        entry_seen_[field] = (kind == Kind::Null || kind == Kind::Unsigned) ? Seen::Good : Seen::Bad;
        if (kind == Kind::Unsigned) entry_.compressed_size = unsigned_value_;
        break;
      case Key::UrlOverride:
        if (kind == Kind::Null) {
          entry_seen_[field] = Seen::Good;
        } else {
          std::string text;
          entry_seen_[field] = take_string(kind, text);
          if (kind == Kind::String) entry_.url_override = std::move(text);
        }
        break;
      case Key::ChunkIndexSha256:
        if (kind == Kind::String) entry_.chunk_index_sha256 = std::move(*string_value_);
        break;
      case Key::ChunkTreeSha256:
        if (kind == Kind::String) entry_.chunk_tree_sha256 = std::move(*string_value_);
        break;
      default:
        break;
    }
  }

  // An unsigned number, or null for "not stated".
  Seen take_optional_unsigned(Kind kind, std::optional<std::uint64_t>& into) {
    if (kind == Kind::Null) return Seen::Good;
    if (kind != Kind::Unsigned) return Seen::Bad;
    into = unsigned_value_;
    return Seen::Good;
  }

  Seen take_string(Kind kind, std::string& into) {
    if (kind != Kind::String) return Seen::Bad;
    into = std::move(*string_value_);
    return Seen::Good;
  }

  bool open(bool is_object) {
    Frame frame = Frame::Ignored;
    if (at_root()) {
      top_is_object = is_object;
      frame = is_object ? Frame::Top : Frame::Ignored;
    } else {
      switch (parent()) {
        case Frame::Top:
          if (key_ == Key::Files && !is_object) {
            files = Seen::Good;
            frame = Frame::Files;
          } else {
            top_value(Kind::Container);
          }
          break;
        case Frame::Files:
          if (is_object) {
            frame = Frame::Entry;
            entry_ = FileEntry{};
            entry_seen_.fill(Seen::Absent);
          } else {
            entry_error("элемент 'files' должен быть объектом");
          }
          break;
        case Frame::Entry:
          entry_value(Kind::Container);
          break;
        case Frame::Ignored:
          break;
      }
    }
    levels_.push_back(Level{frame, is_object, 0, nullptr});
    return true;
  }

  bool close() {
    const Frame frame = levels_.back().frame;
    levels_.pop_back();
    if (frame == Frame::Entry) finish_entry();
    return true;
  }

  void finish_entry() {
    if (first_entry_error) return;  // only the first bad entry is reported; the result is discarded
    struct Rule {
      Key key;
      bool required;
      std::string_view want;
      const char* name;
    };
    static constexpr Rule kRules[] = {
        {Key::Path, true, kWantString, "path"},
        {Key::Size, true, kWantUnsigned, "size"},
        {Key::Sha256, true, kWantString, "sha256"},
        {Key::Compressed, false, kWantBool, "compressed"},
        {Key::CompressedSize, false, kWantUnsigned, "compressed_size"},
        {Key::UrlOverride, false, kWantString, "url_override"},
    };
    for (const auto& rule : kRules) {
      const Seen seen = entry_seen_[static_cast<std::size_t>(rule.key)];
      if (seen == Seen::Absent && rule.required) return entry_error(missing_key(rule.name));
      if (seen == Seen::Bad) return entry_error(field_error(rule.name, rule.want));
    }
    manifest.files.push_back(std::move(entry_));
  }

  void entry_error(std::string text) {
    if (!first_entry_error) first_entry_error = std::move(text);
  }

  std::vector<Level> levels_;
  Key key_ = Key::Other;
  FileEntry entry_;
  std::array<Seen, kKeyCount> entry_seen_{};
  bool bool_value_ = false;
  std::uint64_t unsigned_value_ = 0;
  string_t* string_value_ = nullptr;
};

// Reads the text exactly as serialize_manifest writes it (the admin tool's
// publish), without a general JSON reader. Anything else (other spacing or
// order, escapes, extra keys, numbers outside the plain unsigned form) gives
// nullopt and goes to the JSON reader, which also gives every error text.
struct PublishedLayout {
  static std::optional<Manifest> read(std::string_view text) {
    ExactJsonLayout in{text};
    Manifest m;
    if (!in.take("{\n  \"version\": ") || !in.string(m.version) || !in.take(",\n  \"base_url\": ") ||
        !in.string(m.base_url) || !in.take(",\n  \"mandatory_update\": ") || !in.boolean(m.mandatory_update))
      return std::nullopt;
    if (in.take(",\n  \"release_sequence\": ") && !in.number(m.release_sequence.emplace())) return std::nullopt;
    if (in.take(",\n  \"expires_unix_sec\": ") && !in.number(m.expires_unix_sec.emplace())) return std::nullopt;
    if (!in.take(",\n  \"files\": [")) return std::nullopt;
    if (in.take("]\n}\n")) return in.at_end() ? std::optional(std::move(m)) : std::nullopt;
    m.files.reserve(text.size() / 200);
    if (!in.take("\n    {\n      \"path\": ")) return std::nullopt;
    for (;;) {
      FileEntry& e = m.files.emplace_back();
      if (!in.string(e.path) || !in.take(",\n      \"size\": ") || !in.number(e.size) ||
          !in.take(",\n      \"sha256\": ") || !in.string(e.sha256) || !in.take(",\n      \"compressed\": ") ||
          !in.boolean(e.compressed))
        return std::nullopt;
      if (in.take(",\n      \"compressed_size\": ") && !in.number(e.compressed_size.emplace())) return std::nullopt;
      if (in.take(",\n      \"url_override\": ") && !in.string(e.url_override.emplace())) return std::nullopt;
      if (in.take(",\n      \"chunk_index_sha256\": ") && !in.string(e.chunk_index_sha256.emplace()))
        return std::nullopt;
      if (in.take(",\n      \"chunk_tree_sha256\": ") && !in.string(e.chunk_tree_sha256.emplace()))
        return std::nullopt;
      if (!in.take("\n    }")) return std::nullopt;
      if (in.take(",\n    {\n      \"path\": ")) continue;
      if (in.take("\n  ]\n}\n") && in.at_end()) return m;
      return std::nullopt;
    }
  }

};

std::string parse_failure(std::string_view why) { return fmt::format("Ошибка парсинга манифеста: {}", why); }

std::optional<std::string> top_error(std::string_view field, Seen seen, bool required, std::string_view want) {
  if (seen == Seen::Absent && required) return missing_key(field);
  if (seen == Seen::Bad) return field_error(field, want);
  return std::nullopt;
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view bytes) {
  if (auto published = PublishedLayout::read(bytes)) return std::move(*published);
  ManifestReader reader;
  // An entry takes some 150 to 250 bytes of text.
  reader.manifest.files.reserve(bytes.size() / 200);
  try {
    json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &reader);
  } catch (const std::exception& e) {
    return std::unexpected(parse_failure(e.what()));
  }
  if (reader.syntax_error) return std::unexpected(parse_failure(*reader.syntax_error));
  if (!reader.top_is_object) return std::unexpected(parse_failure("манифест должен быть объектом JSON"));
  const std::optional<std::string> errors[] = {
      top_error("version", reader.version, true, kWantString),
      top_error("base_url", reader.base_url, true, kWantString),
      top_error("mandatory_update", reader.mandatory, false, kWantBool),
      top_error("release_sequence", reader.sequence, false, kWantUnsigned),
      top_error("expires_unix_sec", reader.expires, false, kWantUnsigned),
      top_error("files", reader.files, true, "ожидался массив"),
      reader.first_entry_error,
  };
  for (const auto& e : errors)
    if (e) return std::unexpected(parse_failure(*e));
  return std::move(reader.manifest);
}

}  // namespace launcher::patcher
