#pragma once
// Typed reads from a parsed TOML table with one error text for the first
// problem found (a missing required key, a wrong type, a number out of range).
// Internal to the core's file readers.
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace launcher::tomlread {

// Parses a whole TOML text; the error is the parser's description with its position.
std::expected<toml::table, std::string> parse(std::string_view text);

class Reader {
 public:
  // `where` names the table in error texts ("" for the top level).
  Reader(const toml::table* table, std::string where);

  // Each read leaves `out` unchanged when the key is absent and not required.
  void string(std::string_view key, std::string& out, bool required);
  void boolean(std::string_view key, bool& out, bool required);
  void unsigned_int(std::string_view key, std::uint64_t& out, bool required,
                    std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
  void string_array(std::string_view key, std::vector<std::string>& out, bool required);
  // A sub-table; nullptr (and an error when required) if absent or not a table.
  const toml::table* table(std::string_view key, bool required);
  // An array of tables; empty (and an error) when the value is not one.
  std::vector<const toml::table*> table_array(std::string_view key, bool required);

  std::string name_of(std::string_view key) const;
  void fail(std::string text);
  const std::optional<std::string>& error() const { return *error_; }
  // Shares the first-error slot with a reader of a sub-table.
  Reader sub(const toml::table* table, std::string_view key) const;

 private:
  const toml::node* get(std::string_view key, bool required);
  const toml::table* table_;
  std::string where_;
  std::shared_ptr<std::optional<std::string>> error_;
};

}  // namespace launcher::tomlread
