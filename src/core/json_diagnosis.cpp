/*
 * Runs a text through the JSON library's event parser to find its first fault without building a
 * document. A handler that returns false stops the parse, so the fault it stored is the one
 * reported. Opening an object pushes an entry and closing it pops that entry, so a key is checked
 * against its innermost open object only.
 */
#include "core/json_diagnosis.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <vector>

namespace launcher {
namespace {

using nlohmann::json;

// Collects nothing but the first fault; the keys of every open object, when
// keys given twice count.
class FaultFinder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit FaultFinder(DuplicateKeys duplicates) : check_keys_(duplicates == DuplicateKeys::Refused) {}

  std::optional<std::string> fault;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }

  bool start_object(std::size_t) {
    if (check_keys_) objects_.emplace_back();
    return true;
  }
  bool end_object() {
    if (check_keys_) objects_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }

  bool key(string_t& k) {
    if (!check_keys_) return true;
    auto& keys = objects_.back();
    if (!keys) keys = std::make_unique<std::unordered_set<std::string>>();
    if (keys->insert(k).second) return true;
    fault = fmt::format("ключ '{}' повторяется", k);
    return false;
  }

  // Numbers too large for a double, such as 1e400, are reported here as well as syntax errors.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    fault = e.what();
    return false;
  }

 private:
  bool check_keys_;
  // One entry per open object; its key set is made at its first key.
  std::vector<std::unique_ptr<std::unordered_set<std::string>>> objects_;
};

}  // namespace

std::optional<std::string> first_json_fault(std::string_view text, DuplicateKeys duplicates) {
  FaultFinder finder{duplicates};
  try {
    // The returned bool can be ignored, since each handler that returns false sets the fault
    // first.
    json::sax_parse(text.data(), text.data() + text.size(), &finder);
  } catch (const std::exception& e) { return std::string(e.what()); }
  return std::move(finder.fault);
}

}  // namespace launcher
