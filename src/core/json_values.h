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
#include <optional>
#include <string>
#include <string_view>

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
  const char* end = start;
  // Stage 1 has found every string closed, so the scan stops inside the text.
  while (*end != '"' && *end != '\\') ++end;
  if (*end == '\\') return std::nullopt;
  return std::string_view(start, static_cast<std::size_t>(end - start));
}

// The key of `field`, unescaped.
inline error_code key(od::field& field, std::string_view& out) {
  if (const auto plain = plain_string(field.key().raw())) {
    out = *plain;
    return simdjson::SUCCESS;
  }
  return field.unescaped_key().get(out);
}

// Reads `v`: a scalar into `out`; an array or object (kind Array, Object) is
// walked whole and checked, as skip() does. `depth` is the depth of `v`'s parent.
error_code read(od::value v, Value& out, Walk& walk, std::size_t depth);

// Walks `v` whole, checking every value in it (and, with
// DuplicateKeys::Refused, that no object gives a key twice).
error_code skip(od::value v, Walk& walk, std::size_t depth);

// Starts reading `text` into `doc` with this thread's parser, which keeps its
// buffers from one document to the next; `doc` is valid until the thread's
// next call.
error_code iterate(std::string_view text, od::document& doc);

// True when nothing follows the value that was read last (the root's).
inline bool at_end(od::document& doc) { return doc.current_location().error() == simdjson::OUT_OF_BOUNDS; }

// A failure for a key given twice (the diagnosis names it).
inline constexpr error_code kDuplicateKey = simdjson::TAPE_ERROR;

// The error to give for a text that simdjson refuses and the JSON library
// accepts: only the depth bound does that.
std::string refused_text(error_code error, const Walk& walk);

}  // namespace launcher::json_values
