#pragma once
// Values of a JSON text read with simdjson's On-Demand parser, told apart as
// the JSON library (nlohmann) tells them apart, so that a fast reader and the
// library give one outcome: every value is looked at and checked (simdjson
// would skip what it is not asked for unchecked), a non-negative integer
// within 64 bits is unsigned, "-0" is a signed zero, a larger integer is a
// floating-point number.
//
// A reader walks the document with these and, when anything fails, hands the
// text to first_json_fault (core/json_diagnosis.h) for the error text.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_diagnosis.h"

namespace launcher::json_values {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Deeper nesting is refused (the library itself has no bound).
inline constexpr std::size_t kMaxDepth = 1024;

enum class Kind : std::uint8_t { Null, Bool, Unsigned, NegativeZero, OtherNumber, String, Array, Object };

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t number = 0;  // an Unsigned's value
  std::string_view text;     // a String's content, valid while the document is
};

// How a walk over one document checks what it skips.
struct Walk {
  DuplicateKeys duplicates = DuplicateKeys::Allowed;
  bool too_deep = false;  // set when a failure was the depth bound
};

// The text between an opening quote at `start - 1` and its closing quote when
// it holds no escape, as it stands in the document; nullopt when it does.
inline std::optional<std::string_view> plain_string(const char* start) {
  // Stage 1 has found every string closed and free of control characters
  // (and the copy of the text ends in zeros), so the scan stops at its end.
  const std::size_t length = std::strcspn(start, "\"\\");
  if (start[length] == '\\') return std::nullopt;
  return std::string_view(start, length);
}

// The key of `field`, unescaped.
inline error_code key(od::field& field, std::string_view& out) {
  if (const auto plain = plain_string(field.key().raw())) {
    out = *plain;
    return simdjson::SUCCESS;
  }
  return field.unescaped_key().get(out);
}

// A parser with its buffers, lent from a pool of the process for the reading
// of one document, so the buffers serve from one document to the next
// (a thread_local one would be destroyed at thread exit, which mingw-w64
// gets wrong: its destructor ran on freed storage).
class ParserLease {
 public:
  struct Reading;
  ParserLease();
  ~ParserLease();
  ParserLease(const ParserLease&) = delete;
  ParserLease& operator=(const ParserLease&) = delete;

  // Starts reading `text` into `doc`, valid while this lease lives and until
  // its next call.
  error_code iterate(std::string_view text, od::document& doc);

 private:
  std::unique_ptr<Reading> reading_;
};

// True when nothing follows the value that was read last (the root's).
inline bool at_end(od::document& doc) { return doc.current_location().error() == simdjson::OUT_OF_BOUNDS; }

// Calls `each(name, value)` for the fields of `object` in order, up to the
// first failure.
template <class Each>
error_code for_each_field(od::object object, Each&& each) {
  for (auto item : object) {
    od::field field;
    if (const auto e = std::move(item).get(field)) return e;
    std::string_view name;
    if (const auto e = key(field, name)) return e;
    if (const auto e = each(name, od::value(field.value()))) return e;
  }
  return simdjson::SUCCESS;
}

// Calls `each(value)` for the elements of `array` in order, up to the first failure.
template <class Each>
error_code for_each_element(od::array array, Each&& each) {
  for (auto item : array) {
    od::value element;
    if (const auto e = std::move(item).get(element)) return e;
    if (const auto e = each(element)) return e;
  }
  return simdjson::SUCCESS;
}

// Reads a document that must be an object: `root(object)` walks it, and
// nothing may follow it. `is_object` tells a refused document that is no
// object (or none at all) from one that is.
template <class Root>
error_code read_object_document(std::string_view text, bool& is_object, Root&& root) {
  is_object = false;
  ParserLease lease;
  od::document doc;
  if (const auto e = lease.iterate(text, doc)) return e;
  od::json_type type;
  if (const auto e = doc.type().get(type)) return e;
  if (type != od::json_type::object) return simdjson::INCORRECT_TYPE;
  is_object = true;
  od::object object;
  if (const auto e = doc.get_object().get(object)) return e;
  if (const auto e = root(object)) return e;
  return at_end(doc) ? simdjson::SUCCESS : simdjson::TRAILING_CONTENT;
}

// Reads `v`: a scalar into `out`; an array or object (kind Array, Object) is
// walked whole and checked, as skip() does. `depth` is the depth of `v`'s parent.
error_code read(od::value v, Value& out, Walk& walk, std::size_t depth);

// Walks `v` whole, checking every value in it (and, with
// DuplicateKeys::Refused, that no object gives a key twice).
error_code skip(od::value v, Walk& walk, std::size_t depth);

// A failure for a key given twice (the diagnosis names it).
inline constexpr error_code kDuplicateKey = simdjson::TAPE_ERROR;

// What is wrong with a text a walk refused: the first fault in document
// order as the JSON library states it (core/json_diagnosis.h); else
// `not_object` for a document that is no object; else, for what only simdjson
// refuses (nesting beyond kMaxDepth), a text of its own.
std::string refused_text(std::string_view text, error_code error, bool is_object, const Walk& walk,
                         std::string_view not_object);

}  // namespace launcher::json_values
