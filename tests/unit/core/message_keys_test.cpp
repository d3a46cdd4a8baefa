/*
 * Checks how a finished text is turned back into a translation key and the values it holds.
 * match_pattern fits one pattern to one text, and keyed_text takes a whole text and finds both the
 * key and the values. The tests move from single patterns to complete messages, then to texts
 * produced by translate, and then to texts that must give no key. The last one compares
 * text_patterns() with the translation table, so that the names a pattern fills and the names its
 * wording shows stay in step.
 */
#include "core/message_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/i18n.h"
#include "core/translation_marker.h"

namespace launcher::i18n {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// With "{a} из {b} файлов" and "1 из 2 из 3 файлов", a stops at "1", the first place where the
// rest can still match. b cannot stop at "2", because " файлов" has to follow it and end the text,
// so it grows to "2 из 3". A value may also run across a line break, as the last case shows.
TEST(MessageKeys, PatternsFillTheirNamesWithTheShortestFit) {
  struct Case {
    const char* pattern;
    const char* text;
    // std::nullopt means the text does not fit; an empty Values means it fits a pattern that has
    // no names.
    std::optional<Values> want;
  };
  const Case cases[] = {
      {"Файл {path}", "Файл a/b.pak", Values{{"path", "a/b.pak"}}},
      // A value may hold the literal that follows it; the first fit that lets the rest match wins.
      {"Ошибка записи {path}: {detail}", "Ошибка записи C:/x.pak: Нет места: диск",
       Values{{"path", "C:/x.pak"}, {"detail", "Нет места: диск"}}},
      {"{a} из {b} файлов", "1 из 2 файлов", Values{{"a", "1"}, {"b", "2"}}},
      {"{a} из {b} файлов", "1 из 2 из 3 файлов", Values{{"a", "1"}, {"b", "2 из 3"}}},
      {"Все файлы актуальны", "Все файлы актуальны", Values{}},
      // Each name stands for at least one character; the literal parts must fit the whole text.
      {"Файл {path}", "Файл ", std::nullopt},
      {"{a} из {b}", " из 2", std::nullopt},
      {"Все файлы актуальны", "Все файлы актуальны!", std::nullopt},
      {"Ошибка {path}.", "Ошибка a.b", std::nullopt},
      {"a\n{b}", "a\nb\nc", Values{{"b", "b\nc"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " <- " + c.text);
    // Values is a vector, so the order counts too: pairs are expected in the order their names
    // stand in the pattern.
    EXPECT_EQ(match_pattern(c.pattern, c.text), c.want);
  }
}

// The texts as the launcher writes them (log, outcome) and what the window shows from them.
TEST(MessageKeys, LauncherTextsGiveTheirKeyAndValues) {
  // The case owns its strings because the last text is joined from the marker and a key at run
  // time; a plain pointer into that temporary would dangle.
  struct Case {
    std::string text;
    std::string key;
    Values values;
  };
  // Some texts open alike and differ only further on: "Ошибка замены файла" leads to
  // launcherMsgFolderInPlace or launcherMsgReplaceFailed depending on what follows the path. Parts
  // of a text may also be dropped: for the manifest that is not found, detail is "404 Not Found"
  // and the two tried addresses are in no value.
  const std::vector<Case> cases = {
      {"Не удалось скачать 1 из 1 файлов", "launcherMsgDownloadFailed", {{"failed", "1"}, {"count", "1"}}},
      {"Не удалось скачать 12 из 305 файлов", "launcherMsgDownloadFailed", {{"failed", "12"}, {"count", "305"}}},
      {"Нет ответа от источника обновлений 10 мин: error sending request for url (http://m.example/game/a.pak): "
       "Failed to connect (Connection refused)",
       "launcherMsgNoAnswer",
       {{"minutes", "10"},
        {"detail",
         "error sending request for url (http://m.example/game/a.pak): Failed to connect (Connection refused)"}}},
      {"Ошибка загрузки манифеста: 503 Service Unavailable (https://a.example/game/manifest.json)",
       "launcherMsgManifestDownload",
       {{"detail", "503 Service Unavailable (https://a.example/game/manifest.json)"}}},
      {"Манифест не найден: 404 Not Found (пробовали \u2026/game/manifest.json и \u2026/manifest.json)",
       "launcherMsgManifestNotFound",
       {{"detail", "404 Not Found"}}},
      {"Ошибка чтения локального манифеста /srv/rel/manifest.json: нет такого файла",
       "launcherMsgLocalManifest",
       {{"path", "/srv/rel/manifest.json"}, {"detail", "нет такого файла"}}},
      {"Ошибка парсинга манифеста: поле 'size': ожидалось целое число без знака",
       "launcherMsgManifestParse",
       {{"detail", "поле 'size': ожидалось целое число без знака"}}},
      {"Некорректный путь '../x' в манифесте: путь выходит за пределы каталога игры",
       "launcherMsgManifestPath",
       {{"path", "../x"}, {"detail", "путь выходит за пределы каталога игры"}}},
      {"Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.", "launcherMsgSignatureInvalid", {}},
      {"Подпись манифеста (manifest.sig) не найдена, но проверка включена", "launcherMsgSignatureMissing", {}},
      {"Манифест просрочен: срок его действия истёк 2026-01-02 03:04 UTC. Источник отдаёт устаревший выпуск",
       "launcherMsgManifestExpired",
       {{"date", "2026-01-02 03:04"}}},
      {"Устаревший выпуск: номер 4 меньше уже принятого (7). Источник отдаёт старый манифест",
       "launcherMsgReleaseOlder",
       {{"number", "4"}, {"accepted", "7"}}},
      {"Устаревший выпуск: манифест без номера, а уже принят выпуск номер 7. Источник отдаёт старый манифест",
       "launcherMsgReleaseUnnumbered",
       {{"number", "7"}}},
      {"Папку игры /home/p/Game уже обновляет другой запуск (окно лаунчера или launcher-admin sync). Дождитесь "
       "его окончания и повторите.",
       "launcherMsgFolderBusy",
       {{"path", "/home/p/Game"}}},
      {"Файл игры не найден: /home/p/Game/client.bin",
       "launcherMsgClientMissing",
       {{"path", "/home/p/Game/client.bin"}}},
      {"Не удалось запустить клиент: Permission denied\n/home/p/Game/client.bin",
       "launcherMsgClientStart",
       {{"detail", "Permission denied"}, {"path", "/home/p/Game/client.bin"}}},
      {"Ошибка замены файла data/a.pak: на месте файла находится папка",
       "launcherMsgFolderInPlace",
       {{"path", "data/a.pak"}}},
      {"Ошибка замены файла data/a.pak.tmp -> data/a.pak: Permission denied",
       "launcherMsgReplaceFailed",
       {{"from", "data/a.pak.tmp"}, {"path", "data/a.pak"}, {"detail", "Permission denied"}}},
      {"Ошибка записи data/a.pak: No space left on device",
       "launcherMsgWriteFailed",
       {{"path", "data/a.pak"}, {"detail", "No space left on device"}}},
      {"Папка /home/p/Game/data — ссылка, созданная другой учётной записью; файл data/a.pak через неё не записывается",
       "launcherMsgForeignLink",
       {{"link", "/home/p/Game/data"}, {"path", "data/a.pak"}}},
      {"Все файлы актуальны", "launcherMsgAllUpToDate", {}},
      {"Отмена обновления...", "launcherMsgCancelling", {}},
      {"Загрузка обновления лаунчера отменена", "launcherSelfUpdateCancelled", {}},
      {"Не удалось скачать обновление лаунчера: загрузка не уложилась в 20 мин (предел на всю загрузку)",
       "launcherMsgSelfUpdateDownload",
       {{"detail", "загрузка не уложилась в 20 мин (предел на всю загрузку)"}}},
      {"Ошибка проверки целостности файла (SHA256 mismatch)", "launcherMsgSelfUpdateHash", {}},
      // Blanks around the text do not matter; a marker gives its own key.
      {"  Все файлы актуальны\n", "launcherMsgAllUpToDate", {}},
      {std::string(kTranslationMarker) + "launcherPlayAnyway", "launcherPlayAnyway", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto keyed = keyed_text(c.text);
    // The optional is dereferenced below, so a text without a key has to end the test here; the
    // cases after it are then not run.
    ASSERT_TRUE(keyed.has_value());
    EXPECT_EQ(keyed->key, c.key);
    EXPECT_EQ(keyed->values, c.values);
  }
}

// Makes a round trip: translate words the key in one language with the given values, and
// keyed_text must get back the same key and values without being told the language.
TEST(MessageKeys, ATextTheTableWordsIsFoundInAnyLanguage) {
  const Vars values = {{"needed", "3.00 GB"}, {"free", "1.00 GB"}, {"path", "/home/p/Game"}};
  for (const char* lang : {"ru", "en", "el"}) {
    SCOPED_TRACE(lang);
    const auto keyed = keyed_text(translate(lang, "launcherDiskSpaceShort", values));
    ASSERT_TRUE(keyed.has_value());
    EXPECT_EQ(keyed->key, "launcherDiskSpaceShort");
    // Compared as sets, since the wording of a language may place the names in another order. The
    // extra parentheses keep the commas of the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((std::set<std::pair<std::string, std::string>>(keyed->values.begin(), keyed->values.end())),
              (std::set<std::pair<std::string, std::string>>(values.begin(), values.end())));
  }
}

// The last two texts are near misses: one opens like the download failure but has no counts, the
// other is only the start of "Все файлы актуальны". Sharing a beginning with a known text is not
// enough.
TEST(MessageKeys, OtherTextsHaveNoKey) {
  for (const char* text : {"", "   ", "Something else entirely", "Не удалось скачать файлы", "Все файлы"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(keyed_text(text).has_value());
  }
}

// Every pattern's key is in the table, and its text there uses only names the pattern fills.
TEST(MessageKeys, EveryPatternFillsWhatItsTextShows) {
  // Collects the names between braces, so "{a} из {b}" gives a and b. The names are copied into
  // strings because callers pass temporaries, and a view into one would outlive it. An opening
  // brace with no closing one after it adds nothing.
  const auto names_of = [](std::string_view s) {
    std::set<std::string> names;
    for (std::size_t i = s.find('{'); i != std::string_view::npos; i = s.find('{', i + 1)) {
      const std::size_t end = s.find('}', i);
      if (end != std::string_view::npos) names.insert(std::string(s.substr(i + 1, end - i - 1)));
    }
    return names;
  };
  for (const auto& p : text_patterns()) {
    // An entry without a pattern fills no names, so checking it here would fail on any wording
    // that shows one.
    if (p.pattern.empty()) continue;
    SCOPED_TRACE(std::string(p.key));
    const auto& en = table().at("en");
    // When the key has no entry of its own in English, its "_other" form is examined instead; the
    // same choice is then used for every language.
    const std::string key = en.contains(std::string(p.key)) ? std::string(p.key) : std::string(p.key) + "_other";
    // Stops with a clear failure before at(key) below could throw for English.
    ASSERT_TRUE(en.contains(key));
    const auto filled = names_of(p.pattern);
    for (const char* lang : {"el", "en", "es", "pt", "ru", "uk"}) {
      // The check goes one way only: a wording may leave out a name the pattern fills, but a name
      // it shows without a value would reach the player unfilled.
      for (const auto& name : names_of(table().at(lang).at(key).get<std::string>()))
        EXPECT_TRUE(filled.contains(name)) << lang << ": {" << name << "} is never filled";
    }
  }
}

}  // namespace
}  // namespace launcher::i18n
