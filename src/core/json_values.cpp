#include "core/json_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace launcher::json_values {
namespace {

// `-0`, as against `-0.0` or `-0e1`: the library reads it as a signed integer.
bool is_negative_zero_token(std::string_view token) {
  if (!token.starts_with("-0")) return false;
  if (token.size() == 2) return true;
  const char next = token[2];
  return next != '.' && next != 'e' && next != 'E';
}

// The number at the start of `token` (which runs on to the next structural
// character): its length by the JSON grammar, 0 when there is none.
std::size_t number_length(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    return i - from;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') ++i;
  else if (digits() == 0) return 0;
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (digits() == 0) return 0;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  return i;
}

// A number simdjson will not turn into a double (an exponent of many digits,
// 1e-999999): sound when the text is a JSON number up to the next token and
// strtod, which the JSON library uses, gives a finite value.
bool finite_number_text(std::string_view token) {
  const std::size_t length = number_length(token);
  if (length == 0) return false;
  for (const char c : token.substr(length))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  const std::string text(token.substr(0, length));
  const double value = std::strtod(text.c_str(), nullptr);
  return std::isfinite(value);
}

error_code read_number(od::value& v, Value& out) {
  if (v.get_uint64().get(out.number) == simdjson::SUCCESS) {
    out.kind = Kind::Unsigned;
    return simdjson::SUCCESS;
  }
  // A negative number, a fraction, an exponent or an integer beyond 64 bits:
  // whatever a double holds is sound; beyond (1e400) the library refuses it too.
  const std::string_view token = v.raw_json_token();
  double ignored = 0;
  // Left unread, such a number is passed over by the array or object around it.
  if (const auto e = v.get_double().get(ignored); e && !finite_number_text(token)) return e;
  out.kind = is_negative_zero_token(token) ? Kind::NegativeZero : Kind::OtherNumber;
  return simdjson::SUCCESS;
}

error_code skip_object(od::object object, Walk& walk, std::size_t depth) {
  std::unordered_set<std::string_view> keys;
  return for_each_field(object, [&](std::string_view name, od::value value) {
    if (walk.duplicates == DuplicateKeys::Refused && !keys.insert(name).second) return kDuplicateKey;
    return skip(value, walk, depth);
  });
}

error_code skip_array(od::array array, Walk& walk, std::size_t depth) {
  return for_each_element(array, [&](od::value element) { return skip(element, walk, depth); });
}

}  // namespace

error_code read(od::value v, Value& out, Walk& walk, std::size_t depth) {
  od::json_type type;
  if (const auto e = v.type().get(type)) return e;
  switch (type) {
    case od::json_type::null: {
      bool null = false;
      if (const auto e = v.is_null().get(null)) return e;
      if (!null) return simdjson::N_ATOM_ERROR;
      out.kind = Kind::Null;
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: out.kind = Kind::Bool; return v.get_bool().get(out.boolean);
    case od::json_type::number: return read_number(v, out);
    case od::json_type::string: {
      out.kind = Kind::String;
      const auto plain = plain_string(v.raw_json_token().data() + 1);
      if (!plain) return v.get_string().get(out.text);
      out.text = *plain;
      simdjson::ondemand::raw_json_string passed;
      return v.get_raw_json_string().get(passed);
    }
    case od::json_type::array:
    case od::json_type::object: {
      out.kind = type == od::json_type::array ? Kind::Array : Kind::Object;
      if (depth + 1 > kMaxDepth) {
        walk.too_deep = true;
        return simdjson::DEPTH_ERROR;
      }
      if (type == od::json_type::array) {
        od::array array;
        if (const auto e = v.get_array().get(array)) return e;
        return skip_array(array, walk, depth + 1);
      }
      od::object object;
      if (const auto e = v.get_object().get(object)) return e;
      return skip_object(object, walk, depth + 1);
    }
  }
  return simdjson::TAPE_ERROR;
}

error_code skip(od::value v, Walk& walk, std::size_t depth) {
  Value ignored;
  return read(v, ignored, walk, depth);
}

struct ParserLease::Reading {
  od::parser parser;
  std::unique_ptr<char[]> copy;  // the text with the padding simdjson reads past its end
  std::size_t room = 0;
};

namespace {

// The idle parsers; never destroyed, so a thread still reading at exit finds it whole.
struct ParserPool {
  std::mutex mu;
  std::vector<std::unique_ptr<ParserLease::Reading>> idle;
};

ParserPool& parser_pool() {
  static auto* const pool = new ParserPool;
  return *pool;
}

}  // namespace

ParserLease::ParserLease() {
  auto& pool = parser_pool();
  {
    std::lock_guard lock(pool.mu);
    if (!pool.idle.empty()) {
      reading_ = std::move(pool.idle.back());
      pool.idle.pop_back();
    }
  }
  if (!reading_) reading_ = std::make_unique<Reading>();
}

ParserLease::~ParserLease() {
  auto& pool = parser_pool();
  std::lock_guard lock(pool.mu);
  pool.idle.push_back(std::move(reading_));
}

error_code ParserLease::iterate(std::string_view text, od::document& doc) {
  Reading& reading = *reading_;
  // The JSON library passes over a byte-order mark at the start; simdjson does not.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (reading.room < text.size() + simdjson::SIMDJSON_PADDING) {
    reading.room = text.size() + simdjson::SIMDJSON_PADDING;
    reading.copy = std::make_unique_for_overwrite<char[]>(reading.room);
  }
  // The parser keeps a slot per level it may reach: room for the walk's own
  // bound and the document level above it.
  constexpr std::size_t kParserDepth = kMaxDepth + 2;
  if (reading.parser.max_depth() < kParserDepth || reading.parser.capacity() < text.size())
    if (const auto e = reading.parser.allocate(std::max(text.size(), reading.parser.capacity()), kParserDepth))
      return e;
  std::memcpy(reading.copy.get(), text.data(), text.size());
  std::memset(reading.copy.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
  return reading.parser.iterate(simdjson::padded_string_view(reading.copy.get(), text.size(), reading.room)).get(doc);
}

std::string refused_text(std::string_view text, error_code error, bool is_object, const Walk& walk,
                         std::string_view not_object) {
  if (auto fault = first_json_fault(text, walk.duplicates)) return std::move(*fault);
  if (!is_object) return std::string(not_object);
  if (walk.too_deep || error == simdjson::DEPTH_ERROR)
    return fmt::format("parse error: nesting deeper than {} levels", kMaxDepth);
  return fmt::format("parse error: {}", simdjson::error_message(error));
}

}  // namespace launcher::json_values
