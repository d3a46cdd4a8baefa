/*
 * Turns a message key and a language name into display text from one JSON table held in the
 * program's resources. A lookup reduces the language to a table code, picks a plural variant of
 * the key, reads the text with English as the fallback, and fills the placeholders last. The
 * functions ending in "_in" hold the logic and take the table as an argument; their namesakes pass
 * the shared one.
 */
#include "core/i18n.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/text.h"
#include "core/translation_marker.h"
#include "launcher/launcher_resources.h"

namespace launcher::i18n {

std::string normalize_lang_code(std::string_view in) {
  const std::string t = text::to_lower_ascii(text::trim(in));
  if (t == "ru" || t == "russian" || t == "русский") return "ru";
  if (t == "uk" || t == "ua" || t == "ukrainian" || t == "українська") return "uk";
  if (t == "el" || t == "es" || t == "pt") return t;
  // Unknown and empty input end here too, so callers can use the result as a table code unchecked.
  return "en";
}

// Native names are compared as written before falling back, because normalize_lang_code lists them
// in lower case or not at all.
std::string language_from_choice(std::string_view in) {
  const std::string_view t = text::trim(in);
  if (t == "ru" || t == "Русский") return "ru";
  if (t == "uk" || t == "ua" || t == "UA" || t == "Українська") return "uk";
  if (t == "en" || t == "English") return "en";
  if (t == "Ελληνικά") return "el";
  if (t == "Español") return "es";
  if (t == "Português") return "pt";
  return normalize_lang_code(in);
}

std::expected<nlohmann::json, std::string> parse_table(std::string_view json_text) {
  // Without exceptions a syntax error yields a discarded value, which is tested first to keep its
  // message apart from the wrong-root one.
  nlohmann::json j = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::unexpected(std::string("frontend/shared/lang.json must be valid JSON"));
  if (!j.is_object()) return std::unexpected(std::string("lang.json root must be object"));
  return j;
}

const nlohmann::json& table() {
  // Parsed once; concurrent first callers wait for the one parse. The
  // shipped table is valid, so a failure here is a broken build.
  static const nlohmann::json parsed = [] {
    auto t = parse_table(launcher::resources::lang_json());
    // A throw leaves the static uninitialised, so the next call parses again.
    if (!t) throw std::logic_error(t.error());
    return std::move(*t);
  }();
  return parsed;
}

std::string plural_form(std::string_view language, std::uint64_t n) {
  const std::string code = normalize_lang_code(language);
  if (code == "ru" || code == "uk") {
    // 21 gives "one" but 11 gives "many"; 22 gives "few" but 112 (ten 2, hundred 12) gives "many".
    const std::uint64_t ten = n % 10, hundred = n % 100;
    if (ten == 1 && hundred != 11) return "one";
    if (ten >= 2 && ten <= 4 && (hundred < 12 || hundred > 14)) return "few";
    return "many";
  }
  if (code == "pt") return n <= 1 ? "one" : "other";
  return n == 1 ? "one" : "other";
}

namespace {
// The plural variant of `key` for the "count" of `vars`, when the table has one.
std::string plural_key(const nlohmann::json& table, const std::string& code, std::string_view key, const Vars& vars) {
  const auto count = std::find_if(vars.begin(), vars.end(), [](const auto& v) { return v.first == "count"; });
  // Signs, fractions and blanks keep the plain key; at most 18 digits always fit in 64 bits, so
  // stoull cannot throw.
  if (count == vars.end() || count->second.empty() ||
      count->second.find_first_not_of("0123456789") != std::string::npos || count->second.size() > 18)
    return std::string(key);
  const std::uint64_t n = std::stoull(count->second);
  const auto has = [&](const std::string& k) {
    for (const std::string& lang : {code, std::string("en")}) {
      const auto it = table.is_object() ? table.find(lang) : table.end();
      if (it != table.end() && it->is_object() && it->contains(k)) return true;
    }
    return false;
  };
  // For key "files" and count 3 in "ru" this tries files_few in ru, then en, then files_other in
  // ru, then en, and last plain files.
  for (const std::string& form : {plural_form(code, n), std::string("other")}) {
    std::string k = std::string(key) + "_" + form;
    if (has(k)) return k;
  }
  return std::string(key);
}
}  // namespace

std::string translate_in(const nlohmann::json& table, std::string_view language, std::string_view key,
                         const Vars& vars) {
  const std::string code = normalize_lang_code(language);
  const std::string k = plural_key(table, code, key, vars);
  const auto lookup = [&](const std::string& lang) -> const nlohmann::json* {
    if (!table.is_object()) return nullptr;
    const auto it = table.find(lang);
    if (it == table.end() || !it->is_object()) return nullptr;
    const auto v = it->find(k);
    return v == it->end() ? nullptr : &*v;
  };
  const nlohmann::json* found = lookup(code);
  if (!found) found = lookup("en");
  // A value that is present but not a string counts as found: the key is shown and English is not
  // tried.
  std::string result = (found && found->is_string()) ? found->get<std::string>() : k;
  for (const auto& [name, value] : vars) result = text::replace_all(result, "{" + name + "}", value);
  return result;
}

std::string translate(std::string_view language, std::string_view key, const Vars& vars) {
  return translate_in(table(), language, key, vars);
}

std::string resolve_marker_in(const nlohmann::json& table, std::string_view language, std::string_view text) {
  // This test must precede substr, which throws when the text is shorter than the marker.
  if (!is_translation_marker(text)) return std::string(text);
  return translate_in(table, language, text.substr(kTranslationMarker.size()));
}

std::string resolve_marker(std::string_view language, std::string_view text) {
  return resolve_marker_in(table(), language, text);
}

}  // namespace launcher::i18n
