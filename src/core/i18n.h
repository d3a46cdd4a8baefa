#pragma once
// The language table and its lookups.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace launcher::i18n {

using Vars = std::vector<std::pair<std::string, std::string>>;

// One of "el", "en", "es", "pt", "ru", "uk".
std::string normalize_lang_code(std::string_view text);
// The language value of the page's language choice mapped to a table code.
std::string language_from_choice(std::string_view text);

// Text of `key` in `language`, else English, else the key itself; then each
// "{name}" of `vars` replaced in order. When `vars` names a whole-number
// "count" and the table holds `key` + "_" + its plural form (or + "_other"),
// that text is taken instead (looked up the same way).
std::string translate(std::string_view language, std::string_view key, const Vars& vars = {});

// The plural form of `count` in a table language: "one", "few", "many" or
// "other" (ru and uk: 1, 21, 31… one; 2–4, 22–24… few; the rest many;
// pt: 0 and 1 one; el, en, es: 1 one; everything else other).
std::string plural_form(std::string_view language, std::uint64_t count);

// The parsed, shared language table (parsed once, thread-safely).
const nlohmann::json& table();

// Parses a language table text: a JSON object of language objects.
// Errors: "frontend/shared/lang.json must be valid JSON", "lang.json root must be object".
std::expected<nlohmann::json, std::string> parse_table(std::string_view json_text);

// A text that is a translation marker ("__qvi18n:" + key) becomes the key's
// text in `language`; any other text is returned unchanged.
std::string resolve_marker(std::string_view language, std::string_view text);
std::string resolve_marker_in(const nlohmann::json& table, std::string_view language, std::string_view text);

// The same lookup against a given table (tests, tools).
std::string translate_in(const nlohmann::json& table, std::string_view language, std::string_view key,
                         const Vars& vars = {});

}  // namespace launcher::i18n
