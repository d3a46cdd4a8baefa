/*
 * Language codes are normalized, a count is turned into a plural form, and texts are looked up,
 * filled and resolved from markers. Most tests pass a small table of their own to the functions
 * ending in _in, which keeps odd entries under the test's control. The last two tests go through
 * the shared table() instead, so they depend on the shipped texts and on the table being parsed
 * once for the whole process.
 */
#include "core/i18n.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "core/translation_marker.h"

namespace launcher::i18n {
namespace {

// The gaps are deliberate: "uk" lacks most keys to force the English fall-back, "broken" and
// "weird" are not strings, and the "es" text is empty. Filling one of them in would take the
// ground from the test that relies on it.
const char* kFixture = R"({
  "en": {"cancel": "Cancel", "launcherCancelUpdate": "Cancel update",
         "launcherFileCheckingStatus": "Checking from {server}: {path}...",
         "launcherUpdateRunning": "Update is already running", "onlyEn": "English only",
         "twice": "{a} and {a} and {b}", "broken": 5},
  "ru": {"cancel": "Отмена", "launcherCancelUpdate": "Отменить обновление",
         "launcherUpdateRunning": "Обновление уже выполняется", "weird": ["x"]},
  "uk": {"cancel": "Скасувати"},
  "el": {"cancel": "Άκυρο"},
  "es": {"cancel": ""},
  "pt": {"cancel": "Cancelar"}
})";

// ASSERT macros cannot be used in a function that returns a value, so a failed parse is recorded
// with EXPECT and an empty object is returned, which lets the calling test go on without reading a
// missing value.
nlohmann::json fixture() {
  auto t = parse_table(kFixture);
  EXPECT_TRUE(t.has_value());
  return t.value_or(nlohmann::json::object());
}

TEST(I18n, NormalizeLangCode) {
  // Letter case is ignored for Latin letters only: "Russian" is known, while "Русский" with a
  // capital falls to "en" and "русский" does not. Region suffixes are not cut off, so "ru-RU" is
  // an unknown code and gives "en".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ru", "ru"},      {" RU ", "ru"},      {"uk", "uk"},         {"ua", "uk"},      {"UA", "uk"},
      {"el", "el"},      {"ES", "es"},        {"pt", "pt"},         {"Russian", "ru"}, {"русский", "ru"},
      {"Русский", "en"}, {"ukrainian", "uk"}, {"українська", "uk"}, {"xx", "en"},      {"", "en"},
      {"de-DE", "en"},   {"ru-RU", "en"},     {"\tel\n", "el"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_lang_code(in), want) << "'" << in << "'";
}

TEST(I18n, PluralForms) {
  struct Case {
    std::string lang;
    std::vector<std::uint64_t> numbers;
    std::string form;
  };
  // Russian and Ukrainian go by the last digit unless the last two are 11 to 14: 21 is "one", but
  // 11 and 111 are "many". Portuguese counts 0 as "one", where English and Spanish give "other".
  const std::vector<Case> cases = {
      {"ru", {1, 21, 31, 101, 1001}, "one"},
      {"ru", {2, 3, 4, 22, 24, 102}, "few"},
      {"ru", {0, 5, 11, 12, 14, 19, 25, 111, 112}, "many"},
      {"uk", {1, 21}, "one"},
      {"uk", {2, 23}, "few"},
      {"uk", {5, 11, 13}, "many"},
      {"en", {1}, "one"},
      {"en", {0, 2, 11, 21}, "other"},
      {"el", {1}, "one"},
      {"es", {0, 2, 21}, "other"},
      {"pt", {0, 1}, "one"},
      {"pt", {2, 21}, "other"},
  };
  for (const auto& c : cases)
    for (const auto n : c.numbers) EXPECT_EQ(plural_form(c.lang, n), c.form) << c.lang << " " << n;
}

TEST(I18n, ACountPicksThePluralText) {
  const auto table = parse_table(R"({
    "en": {"files_one": "{count} file", "files_other": "{count} files", "plain": "{count} things"},
    "ru": {"files_one": "{count} файл", "files_few": "{count} файла", "files_many": "{count} файлов"},
    "uk": {"files_one": "{count} файл"}
  })");
  ASSERT_TRUE(table);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"ru", "1", "1 файл"},
      {"ru", "2", "2 файла"},
      {"ru", "5", "5 файлов"},
      {"ru", "21", "21 файл"},
      {"ru", "111", "111 файлов"},
      {"en", "1", "1 file"},
      {"en", "3", "3 files"},
      // A form the language lacks: its "other", else English's, else the key itself.
      {"uk", "3", "3 files"},
      {"es", "1", "1 file"},
      // No whole number: the key as it is.
      {"en", "1.5", "files"},
      {"en", "", "files"},
      {"en", "-1", "files"},
  };
  // The key "files" is not in the table itself. The "count" value selects the suffix and also
  // fills {count}, so "21" in Russian finds files_one and gives "21 файл".
  for (const auto& [lang, count, want] : cases)
    EXPECT_EQ(translate_in(*table, lang, "files", {{"count", count}}), want) << lang << " " << count;
  EXPECT_EQ(translate_in(*table, "en", "plain", {{"count", "2"}}), "2 things") << "a key without forms";
}

TEST(I18n, LanguageFromChoice) {
  // Unlike normalize_lang_code, this accepts the names as a language list would show them, so
  // "Русский" with its capital gives "ru" here. Codes, aliases and surrounding spaces work as
  // well, and an unknown name such as "Deutsch" gives "en".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ru", "ru"},       {"Русский", "ru"}, {" Українська ", "uk"}, {"uk", "uk"},      {"ua", "uk"},
      {"UA", "uk"},       {"English", "en"}, {"en", "en"},           {"RU", "ru"},      {"english", "en"},
      {"pt", "pt"},       {"es ", "es"},     {"русский", "ru"},      {"Deutsch", "en"}, {"el", "el"},
      {"Ελληνικά", "el"}, {"Español", "es"}, {"Português", "pt"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(language_from_choice(in), want) << "'" << in << "'";
}

TEST(I18n, TranslateFallsBackToEnglishThenKey) {
  const auto t = fixture();
  struct Case {
    std::string lang, key, want;
  };
  const std::vector<Case> cases = {
      {"ru", "cancel", "Отмена"},       {"uk", "launcherCancelUpdate", "Cancel update"},  // missing in uk
      {"xx", "cancel", "Cancel"},                                                         // unknown code -> en
      {"UA", "cancel", "Скасувати"},    {"ru", "onlyEn", "English only"},
      {"ru", "noSuchKey", "noSuchKey"}, {"es", "cancel", ""},  // an empty text is still a text on this side
      {"en", "broken", "broken"},                              // not a string
      {"ru", "weird", "weird"},                                // present but not a string: the key, no fall-back
  };
  for (const auto& c : cases) EXPECT_EQ(translate_in(t, c.lang, c.key), c.want) << c.lang << "/" << c.key;
}

TEST(I18n, TranslateFillsPlaceholdersInOrder) {
  const auto t = fixture();
  EXPECT_EQ(translate_in(t, "en", "launcherFileCheckingStatus", {{"server", "A"}, {"path", "b.bin"}}),
            "Checking from A: b.bin...");
  // Unknown names stay; a missing pair leaves its placeholder.
  EXPECT_EQ(translate_in(t, "en", "launcherFileCheckingStatus", {{"path", "p"}, {"nope", "z"}}),
            "Checking from {server}: p...");
  // Every occurrence is replaced; a value is re-scanned only by later pairs.
  EXPECT_EQ(translate_in(t, "en", "twice", {{"a", "{b}"}, {"b", "B"}}), "B and B and B");
  // Pairs are applied one after the other. Here "b" first turns the text into "{a} and {a} and
  // {a}", which the later "a" pair then fills with 1.
  EXPECT_EQ(translate_in(t, "en", "twice", {{"b", "{a}"}, {"a", "1"}}), "1 and 1 and 1");
  // The reverse order leaves the inserted "{b}" alone, because the "b" pair has already had its
  // turn.
  EXPECT_EQ(translate_in(t, "en", "twice", {{"b", "x"}, {"a", "{b}"}}), "{b} and {b} and x");
}

TEST(I18n, Markers) {
  const auto t = fixture();
  EXPECT_EQ(resolve_marker_in(t, "ru", marker("launcherUpdateRunning")), "Обновление уже выполняется");
  // The prefix is spelled out instead of built by marker(), so a change to its text fails here. A
  // marker counts only when it starts the text, as the next case shows.
  EXPECT_EQ(resolve_marker_in(t, "en", "__qvi18n:launcherUpdateRunning"), "Update is already running");
  EXPECT_EQ(resolve_marker_in(t, "ru", "Status: __qvi18n:launcherUpdateRunning"),
            "Status: __qvi18n:launcherUpdateRunning");
  // An unknown key loses the prefix and comes back bare; without the colon the text is no marker
  // and stays whole.
  EXPECT_EQ(resolve_marker_in(t, "ru", "__qvi18n:unknownKey"), "unknownKey");
  EXPECT_EQ(resolve_marker_in(t, "ru", "__qvi18n"), "__qvi18n");
}

TEST(I18n, ParseTableErrors) {
  // Broken syntax and a wrong root type give different messages: "[1,2]" is valid JSON and fails
  // only because the root is not an object.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "frontend/shared/lang.json must be valid JSON"},
      {"", "frontend/shared/lang.json must be valid JSON"},
      {"[1,2]", "lang.json root must be object"},
      {"\"x\"", "lang.json root must be object"},
  };
  for (const auto& [text, error] : cases) {
    auto got = parse_table(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error(), error);
  }
}

TEST(I18n, ShippedTableIsParsedOnceForAllThreads) {
  // Sized before the threads start, so each thread writes an element of its own and nothing is
  // reallocated under them.
  std::vector<const nlohmann::json*> seen(8, nullptr);
  {
    // The inner block matters: the jthread destructors join at its end, so the pointers are
    // complete before they are compared. Equal addresses show that all eight threads got the same
    // table.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &table(); });
  }
  for (const auto* p : seen) EXPECT_EQ(p, seen.front());
  EXPECT_TRUE(table().is_object());
  EXPECT_EQ(translate("ru", "noSuchKey__"), "noSuchKey__");
}

TEST(I18n, ShippedTableLookups) {
  // These wordings come from the shipped table, so rewording one of them there means changing it
  // here too.
  EXPECT_EQ(resolve_marker("ru", marker("launcherUpdateRunning")), "Обновление уже выполняется");
  EXPECT_EQ(resolve_marker(" RU ", "__qvi18n:launcherClientUpToDate"), "Клиент уже актуален");
  EXPECT_EQ(translate("xx", "launcherUpdateRunning"), "Update is already running");
  EXPECT_EQ(translate("en", "launcherFileCheckingStatus", {{"server", "A"}, {"path", "b.bin"}}),
            "Checking from A: b.bin...");
  EXPECT_EQ(translate("ru", "statusError", {{"error", "x"}}), "Ошибка: x");
}

}  // namespace
}  // namespace launcher::i18n
