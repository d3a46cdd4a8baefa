// Reads manifest bytes straight into a Manifest with simdjson, in one pass
// that looks at every value (no document tree).
//
// A manifest is judged in this order, whatever the order of its keys:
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

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/json_values.h"
#include "patcher/manifest.h"

namespace launcher::patcher {
namespace {

namespace od = simdjson::ondemand;
using json_values::Kind;
using json_values::Value;
using simdjson::error_code;

// Called with "size" and kWantUnsigned it gives "поле 'size': ожидалось целое число без знака".
std::string field_error(std::string_view field, std::string_view what) {
  return fmt::format("поле '{}': {}", field, what);
}
// The JSON library's own text for a required key that is absent.
std::string missing_key(std::string_view field) {
  return fmt::format("[json.exception.out_of_range.403] key '{}' not found", field);
}
constexpr std::string_view kWantString = "ожидалась строка";
constexpr std::string_view kWantUnsigned = "ожидалось целое число без знака";
constexpr std::string_view kWantBool = "ожидалось логическое значение";
constexpr std::string_view kEntryNotObject = "элемент 'files' должен быть объектом";

// What one known field holds after the pass.
enum class Seen : std::uint8_t { Absent, Good, Bad };

// Keys of a manifest object and of a file entry; Other is any other key.
enum class Key : std::uint8_t {
  // The numeric values matter: each serves as a bit position in KeysMet and as an index into the
  // `seen` array of an entry. Other must stay distinct from the known keys, because unknown names
  // are told apart by text and not by this value.
  Other,
  Version,
  BaseUrl,
  Mandatory,
  Files,
  Sequence,
  Expires,
  Path,
  Size,
  Sha256,
  Compressed,
  CompressedSize,
  UrlOverride,
  ChunkIndexSha256,
  ChunkTreeSha256,
};
// Must equal the number of Key enumerators. ChunkTreeSha256, the last, has value 14, so 15 slots
// are just enough; a key added without raising this would index past the end of `seen` in entry().
constexpr std::size_t kKeyCount = 15;

// Top-level names and entry names are looked up separately, so "path" beside `version` is just an
// unknown key and does not count as an entry's field.
Key top_key(std::string_view k) {
  if (k == "version") return Key::Version;
  if (k == "base_url") return Key::BaseUrl;
  if (k == "mandatory_update") return Key::Mandatory;
  if (k == "release_sequence") return Key::Sequence;
  if (k == "expires_unix_sec") return Key::Expires;
  if (k == "files") return Key::Files;
  return Key::Other;
}

Key entry_key(std::string_view k) {
  if (k == "path") return Key::Path;
  if (k == "size") return Key::Size;
  if (k == "sha256") return Key::Sha256;
  if (k == "compressed") return Key::Compressed;
  if (k == "compressed_size") return Key::CompressedSize;
  if (k == "url_override") return Key::UrlOverride;
  if (k == "chunk_index_sha256") return Key::ChunkIndexSha256;
  if (k == "chunk_tree_sha256") return Key::ChunkTreeSha256;
  return Key::Other;
}

// The keys met in one object: known ones as bits, the rest by name.
class KeysMet {
 public:
  // False for a key met before.
  bool add(Key key, std::string_view name) {
    // Path has value 7, so its first sight sets bit 128 and a second sight finds that bit and is
    // refused. The mask holds 32 bits, which bounds how far Key may grow.
    if (key != Key::Other) {
      const std::uint32_t bit = 1u << static_cast<unsigned>(key);
      if (known_ & bit) return false;
      known_ |= bit;
      return true;
    }
    // Allocated at the first unknown key, so an object with only known keys costs no allocation.
    // The set stores views and no copies: the name text must stay valid until the object has been
    // read.
    if (!others_) others_ = std::make_unique<std::unordered_set<std::string_view>>();
    return others_->insert(name).second;
  }

 private:
  std::uint32_t known_ = 0;
  std::unique_ptr<std::unordered_set<std::string_view>> others_;
};

// A negative zero is accepted as an unsigned number and gives 0. unsigned_value also gives 0 for a
// wrong kind, so the kind has to be tested separately to tell a real zero from a bad value.
bool is_unsigned(Kind kind) { return kind == Kind::Unsigned || kind == Kind::NegativeZero; }
std::uint64_t unsigned_value(const Value& v) { return v.kind == Kind::Unsigned ? v.number : 0; }

// A wrong kind leaves `into` untouched and is reported through the returned state; the pass goes
// on.
Seen take_string(const Value& v, std::string& into) {
  if (v.kind != Kind::String) return Seen::Bad;
  into.assign(v.text);
  return Seen::Good;
}

// An unsigned number, or null for "not stated".
Seen take_optional_unsigned(const Value& v, std::optional<std::uint64_t>& into) {
  // Null counts as Good but leaves `into` empty, so `"compressed_size": null` ends up the same as
  // a missing key and raises no error.
  if (v.kind == Kind::Null) return Seen::Good;
  if (!is_unsigned(v.kind)) return Seen::Bad;
  into = unsigned_value(v);
  return Seen::Good;
}

// Collects the outcome of one pass. A wrong type does not stop the pass: it is noted as a Seen
// state or in first_entry_error, and parse_manifest ranks the notes afterwards. That is what makes
// the reported error independent of key order, while syntax errors and repeated keys still end the
// pass at once. Use one object per document, since nothing is reset between reads.
class ManifestWalk {
 public:
  Manifest manifest;
  json_values::Walk walk{DuplicateKeys::Refused};
  bool top_is_object = false;
  Seen version = Seen::Absent, base_url = Seen::Absent, mandatory = Seen::Absent, files = Seen::Absent;
  Seen sequence = Seen::Absent, expires = Seen::Absent;
  std::optional<std::string> first_entry_error;

  error_code read(std::string_view text) {
    return json_values::read_object_document(text, top_is_object, [&](od::object top) { return top_object(top); });
  }

 private:
  error_code top_object(od::object object) {
    KeysMet met;
    return json_values::for_each_field(object, [&](std::string_view name, od::value v) -> error_code {
      const Key key = top_key(name);
      // Tested before the value is read, so the second occurrence ends the pass whatever its value
      // is, and the first value is never overwritten.
      if (!met.add(key, name)) return json_values::kDuplicateKey;
      // An array is streamed entry by entry instead of being read as a Value. Anything else falls
      // through to the general read below, which still checks the value's syntax before the switch
      // marks the field Bad.
      if (key == Key::Files) {
        od::json_type type;
        if (const auto e = v.type().get(type)) return e;
        if (type == od::json_type::array) {
          // Good says only that the value is an array. Faults in its entries go to
          // first_entry_error, and an empty array is valid and yields a manifest without files.
          files = Seen::Good;
          od::array array;
          if (const auto e = v.get_array().get(array)) return e;
          return file_list(array);
        }
      }
      Value value;
      // Values of unknown keys are read here too, so broken syntax inside them still refuses the
      // manifest. The last argument follows the nesting: 1 here, 2 for an element of `files`, 3
      // for a field of an entry.
      if (const auto e = json_values::read(v, value, walk, 1)) return e;
      switch (key) {
        case Key::Version: version = take_string(value, manifest.version); break;
        case Key::BaseUrl: base_url = take_string(value, manifest.base_url); break;
        case Key::Mandatory:
          mandatory = value.kind == Kind::Bool ? Seen::Good : Seen::Bad;
          manifest.mandatory_update = value.kind == Kind::Bool && value.boolean;
          break;
        case Key::Sequence: sequence = take_optional_unsigned(value, manifest.release_sequence); break;
        case Key::Expires: expires = take_optional_unsigned(value, manifest.expires_unix_sec); break;
        case Key::Files: files = Seen::Bad; break;
        default: break;
      }
      return simdjson::SUCCESS;
    });
  }

  error_code file_list(od::array array) {
    return json_values::for_each_element(array, [&](od::value element) -> error_code {
      od::json_type type;
      if (const auto e = element.type().get(type)) return e;
      if (type == od::json_type::object) {
        od::object object;
        if (const auto e = element.get_object().get(object)) return e;
        return entry(object);
      }
      // The wrong element is noted and then walked over, not returned as a failure: a syntax error
      // or repeated key further on must still win over it.
      entry_error(std::string(kEntryNotObject));
      return json_values::skip(element, walk, 2);
    });
  }

  error_code entry(od::object object) {
    FileEntry file;
    // Value-initialisation makes each slot Absent, which holds because Absent is the first
    // enumerator of Seen.
    std::array<Seen, kKeyCount> seen{};
    KeysMet met;
    const auto failed = json_values::for_each_field(object, [&](std::string_view name, od::value v) -> error_code {
      const Key key = entry_key(name);
      if (!met.add(key, name)) return json_values::kDuplicateKey;
      Value value;
      if (const auto e = json_values::read(v, value, walk, 3)) return e;
      Seen& state = seen[static_cast<std::size_t>(key)];
      switch (key) {
        case Key::Path: state = take_string(value, file.path); break;
        case Key::Size:
          state = is_unsigned(value.kind) ? Seen::Good : Seen::Bad;
          file.size = unsigned_value(value);
          break;
        case Key::Sha256: state = take_string(value, file.sha256); break;
        case Key::Compressed:
          state = value.kind == Kind::Bool ? Seen::Good : Seen::Bad;
          file.compressed = value.kind == Kind::Bool && value.boolean;
          break;
        case Key::CompressedSize: state = take_optional_unsigned(value, file.compressed_size); break;
        case Key::UrlOverride:
          // Null means no override and counts as Good. For other values the string is created
          // first and filled in place, so the reset below is needed to avoid leaving an empty
          // override behind after a wrong type.
          if (value.kind == Kind::Null) state = Seen::Good;
          else state = take_string(value, file.url_override.emplace());
          if (state == Seen::Bad) file.url_override.reset();
          break;
        case Key::ChunkIndexSha256:
          // The state stays Absent on purpose: finish_entry has no rule for the two chunk digests,
          // so a number here simply leaves the field empty.
          if (value.kind == Kind::String) file.chunk_index_sha256.emplace(value.text);
          break;
        case Key::ChunkTreeSha256:
          if (value.kind == Kind::String) file.chunk_tree_sha256.emplace(value.text);
          break;
        default: break;
      }
      return simdjson::SUCCESS;
    });
    if (failed) return failed;
    // Judged only after the whole object has been read, because a missing key cannot be known
    // earlier.
    finish_entry(std::move(file), seen);
    return simdjson::SUCCESS;
  }

  // Turns the field states of one entry into either a stored file or the first error. Once an
  // error is set, later entries are still parsed for syntax but no longer stored.
  void finish_entry(FileEntry file, const std::array<Seen, kKeyCount>& seen) {
    if (first_entry_error) return;  // only the first bad entry is reported; the result is discarded
    struct Rule {
      Key key;
      bool required;
      std::string_view want;
      const char* name;
    };
    // The row order is the order of reporting: an entry that lacks `path` and has a text for
    // `size` is reported for `path`, even if `size` came first in the document.
    static constexpr Rule kRules[] = {
        {Key::Path, true, kWantString, "path"},
        {Key::Size, true, kWantUnsigned, "size"},
        {Key::Sha256, true, kWantString, "sha256"},
        {Key::Compressed, false, kWantBool, "compressed"},
        {Key::CompressedSize, false, kWantUnsigned, "compressed_size"},
        {Key::UrlOverride, false, kWantString, "url_override"},
    };
    for (const auto& rule : kRules) {
      const Seen state = seen[static_cast<std::size_t>(rule.key)];
      if (state == Seen::Absent && rule.required) return entry_error(missing_key(rule.name));
      if (state == Seen::Bad) return entry_error(field_error(rule.name, rule.want));
    }
    manifest.files.push_back(std::move(file));
  }

  // Keeps the earliest text, so with entries 2 and 5 both wrong the message is about entry 2.
  void entry_error(std::string text) {
    if (!first_entry_error) first_entry_error = std::move(text);
  }
};

std::string parse_failure(std::string_view why) { return fmt::format("Ошибка парсинга манифеста: {}", why); }

// Gives the error of one top-level field, or nothing when it is Good or is an optional field left
// out.
std::optional<std::string> top_error(std::string_view field, Seen seen, bool required, std::string_view want) {
  if (seen == Seen::Absent && required) return missing_key(field);
  if (seen == Seen::Bad) return field_error(field, want);
  return std::nullopt;
}

}  // namespace

// A failure of the pass itself is returned first; only a document that was read to its end has its
// field states judged.
std::expected<Manifest, std::string> parse_manifest(std::string_view bytes) {
  ManifestWalk reader;
  // An entry takes some 150 to 250 bytes of text.
  reader.manifest.files.reserve(bytes.size() / 200);
  if (const auto failed = reader.read(bytes))
    return std::unexpected(parse_failure(json_values::refused_text(bytes, failed, reader.top_is_object, reader.walk,
                                                                   "манифест должен быть объектом JSON")));
  // The array order decides which error is returned. The entry error stands last, so a manifest
  // without `version` and with a broken entry is reported for `version`.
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
  // The manifest is a member of `reader`, so without the explicit move the whole file list would
  // be copied.
  return std::move(reader.manifest);
}

}  // namespace launcher::patcher
