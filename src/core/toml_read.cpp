/*
 * Reads typed values out of a parsed TOML table and keeps the first problem met. The typed reads
 * go through one lookup that reports a missing required key, then check the node's type and assign
 * the output last. A failure does not stop later reads, so a caller can run a whole batch and look
 * at the error once. Readers made for sub-tables share one error slot with their parent, so the
 * order of reads decides which message survives.
 */
#include "core/toml_read.h"

#include <memory>
#include <sstream>

namespace launcher::tomlread {

std::expected<toml::table, std::string> parse(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    std::ostringstream msg;
    msg << e.description() << " (строка " << e.source().begin.line << ", столбец " << e.source().begin.column << ")";
    return std::unexpected(msg.str());
  }
}

Reader::Reader(const toml::table* table, std::string where)
    : table_(table), where_(std::move(where)), error_(std::make_shared<std::optional<std::string>>()) {}

// The slot made by the constructor is replaced with this reader's own, so a failure in the
// sub-table shows up in the parent's error() and an earlier failure silences later ones in both.
Reader Reader::sub(const toml::table* table, std::string_view key) const {
  Reader r(table, name_of(key));
  r.error_ = error_;
  return r;
}

// Builds a dotted name: inside "a", key "b" is reported as "a.b"; at the top level it is just "b".
std::string Reader::name_of(std::string_view key) const {
  return where_.empty() ? std::string(key) : where_ + "." + std::string(key);
}

void Reader::fail(std::string text) {
  if (!*error_) *error_ = std::move(text);
}

// A null table acts as one without keys: required reads report a missing key and optional ones
// leave their outputs alone.
const toml::node* Reader::get(std::string_view key, bool required) {
  const toml::node* n = table_ ? table_->get(key) : nullptr;
  if (!n && required) fail("отсутствует обязательный ключ `" + name_of(key) + "`");
  return n;
}

void Reader::string(std::string_view key, std::string& out, bool required) {
  const toml::node* n = get(key, required);
  if (!n) return;
  if (const auto* v = n->as_string()) {
    out = v->get();
  } else {
    fail("ключ `" + name_of(key) + "`: ожидалась строка");
  }
}

void Reader::boolean(std::string_view key, bool& out, bool required) {
  const toml::node* n = get(key, required);
  if (!n) return;
  if (const auto* v = n->as_boolean()) {
    out = v->get();
  } else {
    fail("ключ `" + name_of(key) + "`: ожидалось логическое значение");
  }
}

void Reader::unsigned_int(std::string_view key, std::uint64_t& out, bool required, std::uint64_t max) {
  const toml::node* n = get(key, required);
  if (!n) return;
  const auto* v = n->as_integer();
  if (!v) {
    fail("ключ `" + name_of(key) + "`: ожидалось целое число");
    return;
  }
  const std::int64_t value = v->get();
  // The sign is tested before the cast: -1 would turn into 2^64-1 and pass the default maximum.
  if (value < 0 || static_cast<std::uint64_t>(value) > max) {
    fail("ключ `" + name_of(key) + "`: значение " + std::to_string(value) + " вне допустимого диапазона 0.." +
         std::to_string(max));
    return;
  }
  out = static_cast<std::uint64_t>(value);
}

void Reader::string_array(std::string_view key, std::vector<std::string>& out, bool required) {
  const toml::node* n = get(key, required);
  if (!n) return;
  const auto* arr = n->as_array();
  if (!arr) {
    fail("ключ `" + name_of(key) + "`: ожидался массив строк");
    return;
  }
  // Collected aside first, so a wrong element in the middle leaves `out` as it was instead of half
  // filled.
  std::vector<std::string> values;
  for (const auto& el : *arr) {
    const auto* s = el.as_string();
    if (!s) {
      fail("ключ `" + name_of(key) + "`: ожидался массив строк");
      return;
    }
    values.push_back(s->get());
  }
  out = std::move(values);
}

const toml::table* Reader::table(std::string_view key, bool required) {
  const toml::node* n = get(key, required);
  if (!n) return nullptr;
  const auto* t = n->as_table();
  if (!t) fail("ключ `" + name_of(key) + "`: ожидалась таблица");
  return t;
}

// The pointers refer into the parsed table, which must outlive them. An absent optional key and an
// empty array both give an empty result without an error, so emptiness alone does not mean
// failure.
std::vector<const toml::table*> Reader::table_array(std::string_view key, bool required) {
  std::vector<const toml::table*> out;
  const toml::node* n = get(key, required);
  if (!n) return out;
  const auto* arr = n->as_array();
  if (!arr) {
    fail("ключ `" + name_of(key) + "`: ожидался массив таблиц");
    return out;
  }
  for (const auto& el : *arr) {
    const auto* t = el.as_table();
    if (!t) {
      fail("ключ `" + name_of(key) + "`: ожидался массив таблиц");
      return {};
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace launcher::tomlread
