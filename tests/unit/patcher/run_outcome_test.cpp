// How a failed update run is shown: cancelled, failed, or a choice of mirror.
#include <gtest/gtest.h>

#include "patcher/update_run.h"

namespace launcher::patcher {
namespace {

// looks_like_source_problem has only the text to go on, so the rows pin phrases, one at a time.
// The rows expecting true speak of a manifest that could not be fetched, read, parsed or found, of
// an HTTP status, or of a connection that broke. The rows expecting false speak of an invalid
// signature, local file errors, a refused path or nothing.
TEST(RunOutcome, SourceProblemPhrases) {
  struct Case {
    const char* message;
    bool source_problem;
  };
  // A missing signature is a source problem and an invalid one is not, though both messages begin
  // with "Подпись манифеста". That shared opening therefore cannot serve as the phrase to match.
  const Case cases[] = {
      {"Ошибка загрузки манифеста: error sending request for url (http://x/)", true},
      {"Ошибка чтения манифеста: unexpected eof", true},
      {"Ошибка парсинга манифеста: syntax error", true},
      {"Манифест не найден: 404 Not Found (пробовали …/game/manifest.json и …/manifest.json)", true},
      {"МАНИФЕСТ НЕ НАЙДЕН", true},  // compared in lower case, Cyrillic included
      {"Подпись манифеста (manifest.sig) не найдена, но проверка включена", true},
      {"MANIFEST.SIG", true},
      {"HTTP 500 при загрузке файла", true},
      {"HTTP 404", true},
      {"got Http 404 here", true},
      {"Status 404", true},
      {"Connection Refused", true},
      {"Failed to connect to 127.0.0.1", true},
      {"connection reset by peer", true},
      {"Connection timed out", true},
      {"operation Timed Out after 30000 ms", true},
      {"read TIMEOUT", true},
      {"DNS error", true},
      {"error resolving host", true},
      {"TLS handshake failed", true},
      {"bad Certificate", true},
      {"Unexpected EOF", true},
      {"Broken pipe", true},
      {"Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.", false},
      {"Не удалось скачать 1 из 3 файлов", false},
      {"Ошибка замены файла a.download -> a: Permission denied", false},
      {"Некорректный путь '../x' в манифесте: путь выходит за пределы каталога игры", false},
      {"Ошибка хеширования: No such file", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_source_problem(c.message), c.source_problem) << c.message;
}

// Here the outcome comes from the text and the number of mirrors. Cancellation is recognised
// first, whatever the count. A source problem then becomes a choice of mirror only from two
// mirrors up: the same "connection refused" message gives Failed with 0 or 1 and MirrorFailure
// with 2.
TEST(RunOutcome, Classification) {
  struct Case {
    const char* message;
    std::size_t mirrors;
    RunFailureKind kind;
  };
  // "загрузка отменена: connection refused" matches both a cancellation and a source problem.
  // Expecting Cancelled with 2 mirrors fixes the order of the two checks.
  const Case cases[] = {
      {"Операция отменена", 0, RunFailureKind::Cancelled},
      {"Операция отменена", 3, RunFailureKind::Cancelled},
      {"загрузка отменена: connection refused", 2, RunFailureKind::Cancelled},
      {"Ошибка загрузки манифеста: connection refused", 0, RunFailureKind::Failed},
      {"Ошибка загрузки манифеста: connection refused", 1, RunFailureKind::Failed},
      {"Ошибка загрузки манифеста: connection refused", 2, RunFailureKind::MirrorFailure},
      {"Подпись манифеста (manifest.sig) не найдена, но проверка включена", 2, RunFailureKind::MirrorFailure},
      {"Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.", 2, RunFailureKind::Failed},
      {"Не удалось скачать 1 из 3 файлов", 5, RunFailureKind::Failed},
  };
  // The count is printed beside the message because several rows share one text and differ only in
  // the count.
  for (const auto& c : cases)
    EXPECT_EQ(classify_run_failure(c.message, c.mirrors), c.kind) << c.message << " / " << c.mirrors;
}

// The kind decides; a text may name a path or quote a server that happens to
// use the very words of another kind of failure.
TEST(RunOutcome, ClassificationFollowsTheKindNotTheText) {
  // `kind` goes in with the error, and `shown` is the outcome expected for it.
  struct Case {
    ErrorKind kind;
    const char* text;
    std::size_t mirrors;
    RunFailureKind shown;
  };
  // Other and SourceGone stay Failed with 2 or 3 mirrors, although their paths contain phrases
  // that the text rules would match. Source and NotFound offer a mirror from two up, and Cancelled
  // wins over a text about a refused connection. The rows with an empty text show that the kind is
  // enough.
  const Case cases[] = {
      {ErrorKind::Other, "Папку игры /srv/Загрузка отменена/game уже обновляет другой запуск", 2,
       RunFailureKind::Failed},
      {ErrorKind::Other, "Ошибка замены файла /games/Манифест не найден/a.bin: Permission denied", 2,
       RunFailureKind::Failed},
      {ErrorKind::Other, "Ошибка хеширования: /data/manifest.sig timed out/a.bin: Input/output error", 3,
       RunFailureKind::Failed},
      {ErrorKind::SourceGone, "Ошибка чтения локального манифеста /mnt/отменена/game/manifest.json: No such file", 2,
       RunFailureKind::Failed},
      {ErrorKind::SourceGone, "Ошибка чтения локального манифеста /mnt/Манифест не найден/game/manifest.json: x", 2,
       RunFailureKind::Failed},
      {ErrorKind::Source, "Ошибка загрузки манифеста: 503 Операция отменена сервером (http://m.example/)", 2,
       RunFailureKind::MirrorFailure},
      {ErrorKind::Source, "Ошибка загрузки манифеста: 503 Операция отменена сервером (http://m.example/)", 1,
       RunFailureKind::Failed},
      {ErrorKind::Source, "", 2, RunFailureKind::MirrorFailure},
      {ErrorKind::NotFound, "HTTP 404 при загрузке файла", 2, RunFailureKind::MirrorFailure},
      {ErrorKind::NotFound, "HTTP 404 при загрузке файла", 0, RunFailureKind::Failed},
      {ErrorKind::Cancelled, "Операция отменена", 0, RunFailureKind::Cancelled},
      {ErrorKind::Cancelled, "Ошибка загрузки манифеста: connection refused", 2, RunFailureKind::Cancelled},
      {ErrorKind::Cancelled, "", 2, RunFailureKind::Cancelled},
  };
  // Passing an Error picks the overload that sees the kind; passing c.text alone would test the
  // text rules again.
  for (const auto& c : cases)
    EXPECT_EQ(classify_run_failure(Error{c.kind, c.text}, c.mirrors), c.shown) << c.text << " / " << c.mirrors;
}

}  // namespace
}  // namespace launcher::patcher
