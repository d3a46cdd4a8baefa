/*
 * Turns a finished launcher text back into a translation key plus the details embedded in it.
 * keyed_text trims the text, answers a translation marker at once, and otherwise tries kPatterns
 * in order until one fits the whole text. Each pattern is cut into pieces by pieces_of and laid
 * over the text by match_from, which backtracks over possible value ends. An entry with an empty
 * pattern takes its wording from the translation table instead. Rewording a text without its
 * pattern means it no longer yields a key.
 */
#include "core/message_keys.h"

#include "core/i18n.h"
#include "core/text.h"
#include "core/translation_marker.h"

namespace launcher::i18n {
namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// A pattern cut into literal runs and the names between them.
struct Piece {
  // For a name, `text` is what stood between the braces; for a literal run, it is the exact bytes
  // to find.
  bool is_name = false;
  std::string_view text;
};

// The pieces are views into `pattern`, so it must outlive them. "Ошибка записи {path}: {detail}"
// becomes the literal "Ошибка записи ", the name "path", the literal ": " and the name "detail".
// An empty pattern gives no pieces.
std::vector<Piece> pieces_of(std::string_view pattern) {
  std::vector<Piece> out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::size_t open = pattern.find('{', i);
    const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open + 1);
    // Without a complete "{...}" ahead, all that is left is one literal run, an unclosed brace
    // included.
    if (open == std::string_view::npos || close == std::string_view::npos) {
      out.push_back({false, pattern.substr(i)});
      break;
    }
    // No piece is made for an empty run, so a literal piece always has at least one character to
    // search for.
    if (open > i) out.push_back({false, pattern.substr(i, open - i)});
    out.push_back({true, pattern.substr(open + 1, close - open - 1)});
    i = close + 1;
  }
  return out;
}

// Matches pieces[at..] against the whole of `text`, one piece per call. When it returns false,
// `values` is as it was on entry, which lets a caller further up try another end for its own
// value.
bool match_from(const std::vector<Piece>& pieces, std::size_t at, std::string_view text, Values& values) {
  // Text left over after the last piece is a mismatch: a pattern has to cover the text to its end.
  if (at == pieces.size()) return text.empty();
  const Piece& piece = pieces[at];
  if (!piece.is_name) {
    if (!text.starts_with(piece.text)) return false;
    return match_from(pieces, at + 1, text.substr(piece.text.size()), values);
  }
  // A final name has no literal after it to stop at, so it takes the rest, which must not be
  // empty.
  if (at + 1 == pieces.size()) {
    if (text.empty()) return false;
    values.emplace_back(piece.text, text);
    return true;
  }
  // The shortest value after which the rest still matches.
  const std::string_view next = pieces[at + 1].text;
  // Searching from 1 keeps the value non-empty. With "{path}: {detail}" and "C:/a: denied", the
  // first ": " is at 4, so path is "C:/a" and detail "denied". In kPatterns a literal run
  // separates any two names, so `next` is a literal there.
  for (std::size_t end = text.find(next, 1); end != std::string_view::npos; end = text.find(next, end + 1)) {
    values.emplace_back(piece.text, text.substr(0, end));
    // The rest still starts with the literal, which the next call checks and consumes. A failure
    // there moves on to a later end: for "{count} файлов" and "10 файлов файлов", the first end
    // leaves " файлов" unmatched, and the second gives "10 файлов".
    if (match_from(pieces, at + 1, text.substr(end), values)) return true;
    // Drops the rejected value before a longer one is tried; otherwise the name would appear twice
    // in the result.
    values.pop_back();
  }
  return false;
}

// Russian texts as the launcher writes them. A pattern left empty stands for
// the Russian text of its key (texts the table itself gives the words of).
const std::vector<TextPattern> kPatterns = {
    {"Не удалось скачать {failed} из {count} файлов", "launcherMsgDownloadFailed"},
    {"Манифест не найден: {detail} (пробовали \u2026/game/manifest.json и \u2026/manifest.json)",
     "launcherMsgManifestNotFound"},
    {"Ошибка загрузки манифеста: {detail}", "launcherMsgManifestDownload"},
    {"Ошибка чтения манифеста: {detail}", "launcherMsgManifestRead"},
    {"Ошибка чтения локального манифеста {path}: {detail}", "launcherMsgLocalManifest"},
    {"Ошибка парсинга манифеста: {detail}", "launcherMsgManifestParse"},
    {"Некорректный путь '{path}' в манифесте: {detail}", "launcherMsgManifestPath"},
    {"Подпись манифеста (manifest.sig) не найдена, но проверка включена", "launcherMsgSignatureMissing"},
    {"Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.", "launcherMsgSignatureInvalid"},
    {"Манифест просрочен: срок его действия истёк {date} UTC. Источник отдаёт устаревший выпуск",
     "launcherMsgManifestExpired"},
    {"Устаревший выпуск: манифест без номера, а уже принят выпуск номер {number}. Источник отдаёт старый манифест",
     "launcherMsgReleaseUnnumbered"},
    {"Устаревший выпуск: номер {number} меньше уже принятого ({accepted}). Источник отдаёт старый манифест",
     "launcherMsgReleaseOlder"},
    {"Не удалось сохранить номер выпуска: {detail}", "launcherMsgReleaseNumberSave"},
    {"Папку игры {path} уже обновляет другой запуск (окно лаунчера или launcher-admin sync). Дождитесь его "
     "окончания и повторите.",
     "launcherMsgFolderBusy"},
    {"Не удалось заблокировать папку игры {path}: {detail}", "launcherMsgFolderLock"},
    {"Файл игры не найден: {path}", "launcherMsgClientMissing"},
    {"Не удалось запустить клиент: {detail}\n{path}", "launcherMsgClientStart"},
    {"Ошибка замены файла {path}: на месте файла находится папка", "launcherMsgFolderInPlace"},
    {"Ошибка замены файла {from} -> {path}: {detail}", "launcherMsgReplaceFailed"},
    {"Ошибка записи {path}: {detail}", "launcherMsgWriteFailed"},
    {"Ошибка открытия {path}: {detail}", "launcherMsgOpenFailed"},
    {"Ошибка создания {path}: {detail}", "launcherMsgCreateFailed"},
    {"Ошибка чтения локального файла {path}: {detail}", "launcherMsgLocalFileRead"},
    {"Папка {link} — ссылка, созданная другой учётной записью; файл {path} через неё не записывается",
     "launcherMsgForeignLink"},
    {"Ошибка самообновления запущенного Launcher.exe ({from} -> {path}): {detail}", "launcherMsgReplaceFailed"},
    {"Ошибка потока загрузки {path}: {detail}", "launcherMsgDownloadStopped"},
    {"Ошибка задачи проверки: поток проверки завершился", "launcherMsgCheckStopped"},
    {"Все файлы актуальны", "launcherMsgAllUpToDate"},
    {"Отмена обновления...", "launcherMsgCancelling"},
    {"Предпросмотр: только интерфейс", "launcherMsgPreview"},
    {"Проверка обновления при запуске не удалась: {detail}", "launcherMsgStartupCheckFailed"},
    {"Загрузка обновления лаунчера отменена", "launcherSelfUpdateCancelled"},
    {"Обновление лаунчера уже загружается", "launcherMsgSelfUpdateBusy"},
    {"Ошибка проверки целостности файла (SHA256 mismatch)", "launcherMsgSelfUpdateHash"},
    {"Не удалось скачать обновление лаунчера: {detail}", "launcherMsgSelfUpdateDownload"},
    {"Не удалось проверить загруженное обновление {path}: {detail}", "launcherMsgSelfUpdateVerify"},
    {"Ошибка замены файла: не удалось заменить исполняемый файл {path} загруженным: {detail}",
     "launcherMsgSelfUpdateReplace"},
    {"Не удалось запустить новую версию лаунчера: путь к исполняемому файлу не определён: {detail}",
     "launcherMsgSelfUpdateNoPath"},
    {"Не удалось запустить новую версию лаунчера {path}: {detail}", "launcherMsgSelfUpdateStart"},
    {"Не удалось определить путь к исполняемому файлу лаунчера: {detail}", "launcherMsgSelfUpdateNoPath"},
    {"", "launcherDiskSpaceShort"},
    {"Нет ответа от источника обновлений {minutes} мин: {detail}", "launcherMsgNoAnswer"},
};

// Uses the translations of `key` as patterns, one language after another, and returns the values
// of the first that fits. A language that is not an object, lacks the key or holds a non-string
// there is skipped.
std::optional<Values> match_key_text(std::string_view key, std::string_view text) {
  const nlohmann::json& all = table();
  if (!all.is_object()) return std::nullopt;
  // The text may have been written in any language of the table.
  for (const auto& [code, language] : all.items()) {
    (void)code;
    const auto it = language.is_object() ? language.find(std::string(key)) : language.end();
    if (it == language.end() || !it->is_string()) continue;
    if (auto values = match_pattern(it->get_ref<const std::string&>(), text)) return values;
  }
  return std::nullopt;
}

}  // namespace

// The values are copied into strings, so the result does not depend on `pattern` or `text` staying
// alive. An empty pattern matches only an empty text.
std::optional<Values> match_pattern(std::string_view pattern, std::string_view text) {
  Values values;
  if (!match_from(pieces_of(pattern), 0, text, values)) return std::nullopt;
  return values;
}

const std::vector<TextPattern>& text_patterns() { return kPatterns; }

// The first matching entry wins, so a new pattern that could also fit another entry's text belongs
// after the more specific one. Two entries may share a key, as both launcherMsgReplaceFailed
// patterns do, provided they fill the same value names.
std::optional<KeyedText> keyed_text(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (is_translation_marker(trimmed)) {
    // A marker with nothing after it names no key.
    if (trimmed.size() == kTranslationMarker.size()) return std::nullopt;
    // The key is passed on as written, without looking it up in the table, and carries no values.
    return KeyedText{std::string(trimmed.substr(kTranslationMarker.size())), {}};
  }
  for (const auto& p : kPatterns) {
    // An empty pattern has to be diverted here, since match_pattern would take it as matching only
    // an empty text.
    auto values = p.pattern.empty() ? match_key_text(p.key, trimmed) : match_pattern(p.pattern, trimmed);
    if (values) return KeyedText{std::string(p.key), std::move(*values)};
  }
  return std::nullopt;
}

}  // namespace launcher::i18n
