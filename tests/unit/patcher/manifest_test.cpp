/*
 * These tests define what the manifest reader accepts, which error it gives, and which bytes the
 * writer produces. parse_manifest turns text into a Manifest without judging its paths;
 * check_manifest_paths is a separate step that refuses bad paths, two entries for one file and the
 * updater's lock file. serialize_manifest must match the JSON library's dump, and its output also
 * serves as the starting text for small edits that are read back. Several tests run the library
 * beside the reader and require the same verdict. The last one reads from many threads at once.
 */
#include "patcher/manifest.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>
#include <variant>
#include <vector>

#include "support/json_samples.h"
#include "support/patcher_fixtures.h"

namespace launcher::patcher {
namespace {

// It has the length of a real digest, but the reader does not insist on that: "ABC" and "x" are
// accepted as sha256 in tests below.
const std::string kSha = std::string(64, 'a');

// A caller that passes its own head must bring version and base_url itself and leave off the final
// comma, since the one before "files" is added here.
std::string doc(const std::string& files, const std::string& head = R"("version": "1.2", "base_url": "")") {
  return "{" + head + R"(, "files": [)" + files + "]}";
}

TEST(ParseManifest, ValidForms) {
  // The blanks around base_url have to survive the read, because the reader keeps texts as they
  // stand; remote_file_url is what ignores them. A null in an optional field is the same as
  // leaving the field out, and the second size is the largest 64-bit number.
  const auto m =
      parse_manifest(doc(R"({"path": "a\\b.dll", "size": 10, "sha256": ")" + kSha +
                             R"(", "compressed": true, "compressed_size": 4, "url_override": null, "extra": 1},
        {"path": "c", "size": 18446744073709551615, "sha256": "ABC", "compressed_size": null, "url_override": "http://x/c"})",
                         R"("version": "1.2", "base_url": " http://cdn/ ", "mandatory_update": true, "note": {})"));
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->version, "1.2");
  EXPECT_EQ(m->base_url, " http://cdn/ ");
  EXPECT_TRUE(m->mandatory_update);
  ASSERT_EQ(m->files.size(), 2u);
  EXPECT_EQ(m->files[0], (FileEntry{"a\\b.dll", 10, kSha, true, 4, std::nullopt}));
  EXPECT_EQ(m->files[1], (FileEntry{"c", 18446744073709551615ull, "ABC", false, std::nullopt, "http://x/c"}));
  // The first entry is compressed, so its compressed_size of 4 is what gets transferred instead of
  // 10. The second is not compressed and falls back to its full size.
  EXPECT_EQ(download_size(m->files[0]), 4u);
  EXPECT_EQ(download_size(m->files[1]), 18446744073709551615ull);

  // An empty list of files is a valid manifest, and mandatory_update is false when the key is left
  // out.
  const auto empty = parse_manifest(doc(""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->files.empty());
  EXPECT_FALSE(empty->mandatory_update);
}

TEST(ParseManifest, RejectedForms) {
  // A complete, valid entry, so that the rows that use it have no fault but the one they name.
  const std::string entry = R"({"path": "a", "size": 1, "sha256": ")" + kSha + R"("})";
  const std::pair<std::string, std::string> cases[] = {
      {"no base_url", R"({"version": "1", "files": []})"},
      {"no version", R"({"base_url": "", "files": []})"},
      {"no files", R"({"version": "1", "base_url": ""})"},
      {"files not an array", R"({"version": "1", "base_url": "", "files": {}})"},
      {"base_url null", R"({"version": "1", "base_url": null, "files": []})"},
      {"duplicate top-level key", R"({"version": "1", "version": "2", "base_url": "", "files": []})"},
      {"duplicate key in an entry", doc(R"({"path": "a", "path": "b", "size": 1, "sha256": ")" + kSha + R"("})")},
      {"duplicate key in an ignored object", doc("", R"("version": "1", "base_url": "", "x": {"k": 1, "k": 2})")},
      {"negative size", doc(R"({"path": "a", "size": -1, "sha256": ")" + kSha + R"("})")},
      {"fractional size", doc(R"({"path": "a", "size": 1.5, "sha256": ")" + kSha + R"("})")},
      {"size as text", doc(R"({"path": "a", "size": "1", "sha256": ")" + kSha + R"("})")},
      {"size beyond 64 bits", doc(R"({"path": "a", "size": 18446744073709551616, "sha256": ")" + kSha + R"("})")},
      {"compressed as number", doc(R"({"path": "a", "size": 1, "compressed": 1, "sha256": ")" + kSha + R"("})")},
      {"missing sha256", doc(R"({"path": "a", "size": 1})")},
      {"entry not an object", doc(R"("a")")},
      {"mandatory_update as text", doc(entry, R"("version": "1", "base_url": "", "mandatory_update": "yes")")},
      {"not JSON", "{"},
      {"trailing garbage", doc(entry) + "x"},
      {"array document", "[]"},
  };
  for (const auto& [name, text] : cases) {
    const auto r = parse_manifest(text);
    ASSERT_FALSE(r.has_value()) << name;
    // Only the common prefix matters in this table; the ErrorTexts test compares whole messages.
    EXPECT_TRUE(r.error().starts_with("Ошибка парсинга манифеста: ")) << name << ": " << r.error();
  }
}

// Checking stops at the first bad entry: "/abs" is bad as well but stands behind the climbing path
// and is not mentioned. The message quotes the path as the manifest has it, blanks and control
// characters included, and not in a cleaned form.
TEST(CheckManifestPaths, FirstBadPathNamesItself) {
  Manifest m;
  m.files = {test::file_entry("ok/a", 1, kSha), test::file_entry("../system/x.dll", 1, kSha),
             test::file_entry("/abs", 1, kSha)};
  EXPECT_EQ(check_manifest_paths(m).error(),
            "Некорректный путь '../system/x.dll' в манифесте: путь выходит за пределы каталога игры");
  m.files = {test::file_entry("a", 1, kSha), test::file_entry("  ", 1, kSha)};
  EXPECT_EQ(check_manifest_paths(m).error(), "Некорректный путь '  ' в манифесте: путь пустой");
  m.files = {test::file_entry("a\\b", 1, kSha)};
  EXPECT_TRUE(check_manifest_paths(m).has_value());
  // The length is passed because a plain literal would end at the NUL and give the valid name "x".
  m.files = {test::file_entry("x", 1, kSha), test::file_entry(std::string("x\0y", 3), 1, kSha)};
  EXPECT_EQ(check_manifest_paths(m).error(),
            "Некорректный путь '" + std::string("x\0y", 3) + "' в манифесте: путь содержит управляющие символы");
}

// Two entries for one file on disk would download into one temporary file
// at the same time; the manifest is refused, naming both.
TEST(CheckManifestPaths, TwoEntriesForOneFileAreRefused) {
  const std::pair<std::string, std::string> clashes[] = {
      {"big.bin", "./big.bin"},
      {"data/pack01.bin", "data\\pack01.bin"},
      {"data/pack01.bin", "data//./pack01.bin "},
      {"Data/Pack01.BIN", "data/pack01.bin"},
      {"Ärger/Ωmega.bin", "ärger/ωMEGA.bin"},
      {"Світ/Ґрунт.map", "світ/ґрунт.MAP"},
      {"Ÿ/Łódź.bin", "ÿ/łÓDŹ.bin"},
  };
  for (const auto& [first, second] : clashes) {
    Manifest m;
    // The clash is reported for the later entry and names the earlier one, both in their raw
    // spelling. The unrelated entry in front keeps the pair away from the start of the list.
    m.files = {test::file_entry("other", 1, kSha), test::file_entry(first, 1, kSha), test::file_entry(second, 1, kSha)};
    const auto r = check_manifest_paths(m);
    ASSERT_FALSE(r.has_value()) << second;
    EXPECT_EQ(r.error(), "Некорректный путь '" + second + "' в манифесте: тот же файл, что и '" + first + "'");
  }
  // Names that only look alike are different files.
  Manifest distinct;
  // The key is no looser than a change of letter case: "ß" and "ss" stay apart, a "/" is not the
  // same as "_", and the last two names start with a Cyrillic and a Latin letter that look the
  // same.
  distinct.files = {test::file_entry("a.bin", 1, kSha), test::file_entry("a.bin.zst", 1, kSha),
                    test::file_entry("a/b", 1, kSha),   test::file_entry("a_b", 1, kSha),
                    test::file_entry("ß", 1, kSha),     test::file_entry("ss", 1, kSha),
                    test::file_entry("е.bin", 1, kSha), test::file_entry("e.bin", 1, kSha)};
  EXPECT_TRUE(check_manifest_paths(distinct).has_value());
}

// The update runs' lock file at the top of the game folder: a file replaced
// over it would leave the next run a fresh, unlocked one.
TEST(CheckManifestPaths, TheLockFileOfTheUpdateRunsIsNoGameFile) {
  // The first segment of the cleaned path is what counts, in any letter case. A folder of that
  // name is therefore refused too, since it would take the place of the lock file.
  for (const std::string path : {".launcher_update.lock", ".LAUNCHER_Update.lock", "./.launcher_update.lock",
                                 ".launcher_update.lock/inside.bin", ".launcher_update.lock\\x"}) {
    Manifest m;
    m.files = {test::file_entry("a.bin", 1, kSha), test::file_entry(path, 1, kSha)};
    const auto r = check_manifest_paths(m);
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error(), "Некорректный путь '" + path + "' в манифесте: имя файла блокировки обновлений лаунчера");
  }
  Manifest elsewhere;
  // The same name one folder down, or with a further ending at the top, does not touch the lock
  // and passes.
  elsewhere.files = {test::file_entry("sub/.launcher_update.lock", 1, kSha),
                     test::file_entry(".launcher_update.lock.bak", 1, kSha)};
  EXPECT_TRUE(check_manifest_paths(elsewhere).has_value());
}

// A large release has its keys made on several threads: the entry named is
// still the first one at fault in manifest order, wherever the entries lie.
TEST(CheckManifestPaths, ALargeManifestNamesTheFirstEntryAtFault) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::string>> paths;  // entry -> path put there
    std::string error;                                       // empty: accepted
  };
  const std::string bad = "Некорректный путь '";
  // A clash counts at the position of its second entry. In the third row the pair 20,000 and
  // 30,001 is at fault at 30,001, before the bad path at 39,999. In the fourth the bad path at
  // 10,001 wins over the lock at 30,000 and over a clash that starts at entry 2 but is complete
  // only at 39,000.
  const Case cases[] = {
      {"clean", {}, ""},
      {"a clash far apart",
       {{5, "Far/Twin.bin"}, {39'990, "far/twin.BIN"}},
       bad + "far/twin.BIN' в манифесте: тот же файл, что и 'Far/Twin.bin'"},
      {"a clash before a bad path",
       {{39'999, "../x.bin"}, {20'000, "d/a.bin"}, {30'001, "D/A.bin"}},
       bad + "D/A.bin' в манифесте: тот же файл, что и 'd/a.bin'"},
      {"a bad path before a clash and the lock",
       {{10'001, "/abs.bin"}, {30'000, ".launcher_update.lock"}, {2, "z.bin"}, {39'000, "Z.bin"}},
       bad + "/abs.bin' в манифесте: абсолютные пути запрещены"},
      {"the lock last",
       {{39'999, ".Launcher_Update.lock"}},
       bad + ".Launcher_Update.lock' в манифесте: имя файла блокировки обновлений лаунчера"},
  };
  for (const auto& c : cases) {
    Manifest m;
    // The numbered names differ from one another, so the paths put in by the row are the only
    // possible faults.
    for (int i = 0; i < 40'000; ++i) m.files.push_back(test::file_entry(fmt::format("f/{:05}.bin", i), 1, kSha));
    for (const auto& [at, path] : c.paths) m.files[at].path = path;
    const auto r = check_manifest_paths(m);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
    }
  }
}

// Comparing positions in the text shows the order of the top-level keys, which a round trip alone
// would miss because the reader accepts them in other orders as well.
TEST(SerializeManifest, RoundTripsAndKeepsFieldOrder) {
  Manifest m;
  m.version = "2.0";
  m.base_url = "";
  m.mandatory_update = true;
  m.files = {{"a/b.dll", 12, kSha, true, 7, std::nullopt}, {"c d", 0, kSha, false, std::nullopt, "http://x/y"}};
  const auto text = serialize_manifest(m);
  EXPECT_LT(text.find("\"version\""), text.find("\"base_url\""));
  EXPECT_LT(text.find("\"base_url\""), text.find("\"files\""));
  EXPECT_NE(text.find("\n  \"files\": ["), std::string::npos);
  const auto back = parse_manifest(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, m);
}

// The manifest's own writer gives byte for byte the JSON library's two-space
// dump of the same document, which is what releases published before it hold
// (their digests must not change).
TEST(SerializeManifest, WritesWhatTheJsonLibraryWrites) {
  // Builds the reference text from the same fields. ordered_json writes keys as they were added,
  // so the order of these assignments is part of what is tested; a new manifest field needs its
  // line here at the place where serialize_manifest writes it.
  const auto library = [](const Manifest& m) {
    nlohmann::ordered_json doc;
    doc["version"] = m.version;
    doc["base_url"] = m.base_url;
    doc["mandatory_update"] = m.mandatory_update;
    // Optional fields are tested for presence and not for their value: an empty one is left out
    // rather than written as null, and one that holds 0 is written.
    if (m.release_sequence) doc["release_sequence"] = *m.release_sequence;
    if (m.expires_unix_sec) doc["expires_unix_sec"] = *m.expires_unix_sec;
    auto files = nlohmann::ordered_json::array();
    for (const auto& f : m.files) {
      nlohmann::ordered_json e;
      e["path"] = f.path;
      e["size"] = f.size;
      e["sha256"] = f.sha256;
      e["compressed"] = f.compressed;
      if (f.compressed_size) e["compressed_size"] = *f.compressed_size;
      if (f.url_override) e["url_override"] = *f.url_override;
      if (f.chunk_index_sha256) e["chunk_index_sha256"] = *f.chunk_index_sha256;
      if (f.chunk_tree_sha256) e["chunk_tree_sha256"] = *f.chunk_tree_sha256;
      files.push_back(std::move(e));
    }
    doc["files"] = std::move(files);
    // The published text ends with a new line, which dump does not add.
    return doc.dump(2) + "\n";
  };
  FileEntry plain{"data/a.pak", 5, kSha, false, std::nullopt, std::nullopt};
  // Its compressed_size is present and zero, so the key has to appear with the value 0.
  FileEntry every{
      "Север/дом \"1\"\\x.pak", 18446744073709551615ull, kSha, true, 0, "http://cdn.example.invalid/x?a=1&b=<2>"};
  every.chunk_index_sha256 = kSha;
  every.chunk_tree_sha256 = std::string("tab\there, bell\x07, nl\n, cr\r, ff\f, bs\b, us\x1f, del\x7f");
  const struct {
    const char* what;
    Manifest m;
  } cases[] = {
      {"no files", {"1", "", false, std::nullopt, std::nullopt, {}}},
      {"plain", {"7.3.0", "https://mirror.example.invalid/g/", true, 41, 1900000000, {plain}}},
      {"every field, escapes and other scripts", {"v\"2\"", "b\\u", false, 0, std::nullopt, {every, plain, every}}},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_manifest(c.m), library(c.m)) << c.what;
}

// A text value survives the round trip, and an entry without one stays without. The field is more
// lenient than the other optional ones: an object in url_override refuses the manifest, while an
// object here only leaves the digest empty.
TEST(ParseManifest, ChunkIndexDigestIsOptionalExtraData) {
  Manifest m;
  m.version = "3";
  m.files = {{"big.pak", 9, kSha, true, 4, std::nullopt, std::string(64, 'c')},
             {"small", 1, kSha, false, std::nullopt, std::nullopt}};
  const auto text = serialize_manifest(m);
  EXPECT_NE(text.find("\"chunk_index_sha256\": \"" + std::string(64, 'c') + "\""), std::string::npos);
  const auto back = parse_manifest(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, m);
  // Any other value reads as absent and leaves the manifest valid, as it is
  // for a launcher that does not know the field.
  for (const char* value : {"null", "7", "{\"a\": 1}", "[\"x\"]"}) {
    const auto other = parse_manifest(
        doc(R"({"path": "a", "size": 1, "sha256": ")" + kSha + R"(", "chunk_index_sha256": )" + value + "}"));
    ASSERT_TRUE(other.has_value()) << value << ": " << other.error();
    EXPECT_FALSE(other->files[0].chunk_index_sha256.has_value()) << value;
  }
}

// Exact texts: which error a manifest with several faults reports is part of
// the reader's behaviour (syntax first, then the top-level fields in a fixed
// order, then the first bad entry field by field).
TEST(ParseManifest, ErrorTexts) {
  // Unlike the head given to doc, this one ends with a comma. Its 32 characters are part of the
  // columns in the expected messages: the brace, this head and 13 more characters fill columns 1
  // to 46, so the stray 5 is reported at column 47. A change to its length moves those numbers.
  const std::string head = R"("version": "1", "base_url": "", )";
  const auto files = [&](const std::string& entries) { return "{" + head + R"("files": [)" + entries + "]}"; };
  // The reader gives the library's own wording for an absent key, number included, so these
  // messages are compared in that form.
  const std::string missing = "[json.exception.out_of_range.403] key ";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // after "Ошибка парсинга манифеста: "
  };
  // Between a syntax error and a repeated key, the one that comes first in the text is reported.
  // Wrong types wait until the whole text has been read: with "version": 1 at the front and
  // "files" given twice at the end, the repeated key is named. After that the fields are checked
  // in the reader's order and not in the order of the text, so an entry with three wrong fields
  // reports its size.
  const Case cases[] = {
      {"empty input", "",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"value without a key", "{" + head + R"("files": [], 5})",
       "[json.exception.parse_error.101] parse error at line 1, column 47: syntax error while parsing object key - "
       "unexpected number literal; expected string literal"},
      {"trailing garbage", "{" + head + R"("files": []}x)",
       "[json.exception.parse_error.101] parse error at line 1, column 46: syntax error while parsing value - "
       "invalid literal; last read: '\"files\": []}x'; expected end of input"},
      {"control character in a string", "{\"version\": \"a\x01\", \"base_url\": \"\", \"files\": []}",
       "[json.exception.parse_error.101] parse error at line 1, column 15: syntax error while parsing value - "
       "invalid string: control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"a<U+0001>'"},
      {"syntax error before a duplicate", "{" + head + R"("files": [}, "version": "2"})",
       "[json.exception.parse_error.101] parse error at line 1, column 44: syntax error while parsing value - "
       "unexpected '}'; expected '[', '{', or a literal"},
      {"duplicate before a syntax error", R"({"version": "1", "version": "2", "files": [})",
       "ключ 'version' повторяется"},
      {"duplicate after a type error", R"({"version": 1, "base_url": "", "files": [], "files": []})",
       "ключ 'files' повторяется"},
      {"duplicate in an entry", files(R"({"path": "a", "path": "b", "size": 1, "sha256": "x"})"),
       "ключ 'path' повторяется"},
      {"duplicate in an ignored array", "{" + head + R"("x": [{"k": 1}, {"k": 2, "k": 3}], "files": []})",
       "ключ 'k' повторяется"},
      {"same key in sibling entries, then a duplicate",
       files(R"({"path": "a", "size": 1, "sha256": "x"}, {"path": "b", "size": 1, "sha256": "x", "size": 2})"),
       "ключ 'size' повторяется"},
      {"array document", "[]", "манифест должен быть объектом JSON"},
      {"null document", "null", "манифест должен быть объектом JSON"},
      {"no version", R"({"base_url": "", "files": []})", missing + "'version' not found"},
      {"no files", R"({"version": "1", "base_url": ""})", missing + "'files' not found"},
      {"version as number", R"({"version": 1, "base_url": "", "files": []})", "поле 'version': ожидалась строка"},
      {"base_url null", R"({"version": "1", "base_url": null, "files": []})", "поле 'base_url': ожидалась строка"},
      {"files null", "{" + head + R"("files": null})", "поле 'files': ожидался массив"},
      {"files as object", "{" + head + R"("files": {}})", "поле 'files': ожидался массив"},
      {"mandatory_update null", "{" + head + R"("mandatory_update": null, "files": []})",
       "поле 'mandatory_update': ожидалось логическое значение"},
      {"top-level fields in a fixed order", R"({"files": {}, "base_url": 1})", missing + "'version' not found"},
      {"mandatory_update before the entries",
       R"({"files": [{"size": 1}], "version": "1", "base_url": "", "mandatory_update": 0})",
       "поле 'mandatory_update': ожидалось логическое значение"},
      {"entry as text", files(R"("a")"), "элемент 'files' должен быть объектом"},
      {"entry as array", files("[]"), "элемент 'files' должен быть объектом"},
      {"entry missing path", files(R"({"size": 1, "sha256": "x"})"), missing + "'path' not found"},
      {"path as array", files(R"({"path": [], "size": 1, "sha256": "x"})"), "поле 'path': ожидалась строка"},
      {"entry missing size", files(R"({"path": "a", "sha256": "x"})"), missing + "'size' not found"},
      {"size null", files(R"({"path": "a", "size": null, "sha256": "x"})"),
       "поле 'size': ожидалось целое число без знака"},
      {"size in exponent form", files(R"({"path": "a", "size": 1e3, "sha256": "x"})"),
       "поле 'size': ожидалось целое число без знака"},
      {"size as object", files(R"({"path": "a", "size": {}, "sha256": "x"})"),
       "поле 'size': ожидалось целое число без знака"},
      {"missing sha256", files(R"({"path": "a", "size": 1})"), missing + "'sha256' not found"},
      {"sha256 as number", files(R"({"path": "a", "size": 1, "sha256": 7})"), "поле 'sha256': ожидалась строка"},
      {"compressed null", files(R"({"path": "a", "size": 1, "sha256": "x", "compressed": null})"),
       "поле 'compressed': ожидалось логическое значение"},
      {"compressed_size as text", files(R"({"path": "a", "size": 1, "sha256": "x", "compressed_size": "4"})"),
       "поле 'compressed_size': ожидалось целое число без знака"},
      {"compressed_size negative", files(R"({"path": "a", "size": 1, "sha256": "x", "compressed_size": -4})"),
       "поле 'compressed_size': ожидалось целое число без знака"},
      {"url_override as object", files(R"({"path": "a", "size": 1, "sha256": "x", "url_override": {}})"),
       "поле 'url_override': ожидалась строка"},
      {"entry fields in a fixed order", files(R"({"url_override": 1, "sha256": 1, "size": "x", "path": "a"})"),
       "поле 'size': ожидалось целое число без знака"},
      {"the first bad entry", files(R"({"path": "a", "size": 1, "sha256": "x"}, {"path": "b", "size": 1}, 7)"),
       missing + "'sha256' not found"},
  };
  for (const auto& c : cases) {
    const auto r = parse_manifest(c.text);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), "Ошибка парсинга манифеста: " + c.error) << c.name;
  }
}

// Keys the manifest does not know are skipped with everything inside them,
// even where they hold known names; "-0" is a size of zero.
TEST(ParseManifest, IgnoredValuesDoNotLeakIntoFields) {
  // The unknown keys hold "version", "files", "path" and "size" with wrong types at several
  // depths. A reader that matched names without regard to depth would overwrite a field, report a
  // type error or see a repeated key.
  const auto m = parse_manifest(
      R"({"x": {"files": 5, "version": 3}, "version": "7", "base_url": "b", "files": [)"
      R"({"path": "a", "size": -0, "sha256": "s", "extra": {"path": 5, "size": "q"}, "more": [[{"a": [1, {"b": null}]}]]},)"
      R"({"path": "c", "size": 2, "sha256": "t", "compressed": false, "compressed_size": null, "url_override": null}],)"
      R"("files2": [1], "mandatory_update": false})");
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->version, "7");
  EXPECT_EQ(m->base_url, "b");
  ASSERT_EQ(m->files.size(), 2u);
  EXPECT_EQ(m->files[0], (FileEntry{"a", 0, "s", false, std::nullopt, std::nullopt}));
  EXPECT_EQ(m->files[1], (FileEntry{"c", 2, "t", false, std::nullopt, std::nullopt}));
}

// The layout the admin tool publishes, and texts that differ from it in any
// way, read or fail as the JSON library has them.
TEST(ParseManifest, TextsCloseToThePublishedLayoutReadAsJson) {
  Manifest m;
  m.version = "1";
  m.base_url = "";
  m.files = {{"a/b", 5, kSha, true, 3, "http://x/b"}, {"c", 0, kSha, false, std::nullopt, std::nullopt}};
  // The rows below start from the writer's real output, so a change of its layout shows up in edit
  // and not as a row that quietly tests something else.
  const std::string published = serialize_manifest(m);
  // Replaces the first place where the piece occurs; "size": 5 and "compressed": true occur in the
  // first entry only. A piece that is not found is named by the check, and replace then throws.
  const auto edit = [&](std::string_view from, std::string_view to) {
    std::string t = published;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  // Works on a copy of m, so the rows that expect the unchanged manifest are not affected.
  const auto with_first = [&](FileEntry e) {
    Manifest changed = m;
    changed.files[0] = std::move(e);
    return changed;
  };
  const std::string parse_error = "[json.exception.parse_error.101]";
  // Two bad numbers fail at different stages. "00" is not JSON and gives a parse error, whereas
  // 18446744073709551616 is valid JSON that does not fit an unsigned 64-bit integer, so the fault
  // is reported for the field. One less is read exactly.
  const struct {
    const char* name;
    std::string text;
    std::variant<Manifest, std::string> want;  // the manifest, or the start of the error after the prefix
  } cases[] = {
      {"as published", published, m},
      {"without the last new line", published.substr(0, published.size() - 1), m},
      {"other spacing", edit("\"size\": 5", "\"size\":5"), m},
      {"fields in another order",
       edit("\"version\": \"1\",\n  \"base_url\": \"\"", "\"base_url\": \"\",\n  \"version\": \"1\""), m},
      {"an escaped path", edit("\"a/b\"", R"("a\/\u0062")"), m},
      {"an unknown key", edit("\"compressed\": false", "\"compressed\": false,\n      \"note\": 1"), m},
      {"a size of zero written as 00", edit("\"size\": 0", "\"size\": 00"), parse_error},
      {"a size beyond 64 bits", edit("\"size\": 5", "\"size\": 18446744073709551616"),
       "поле 'size': ожидалось целое число без знака"},
      {"the largest size", edit("\"size\": 5", "\"size\": 18446744073709551615"),
       with_first({"a/b", 18446744073709551615ull, kSha, true, 3, "http://x/b"})},
      {"a key given twice", edit("\"size\": 5", "\"size\": 5,\n      \"size\": 5"), "ключ 'size' повторяется"},
      {"broken UTF-8 in a path", edit("\"a/b\"", "\"a\xff\""), parse_error},
      {"a control character in a path", edit("\"a/b\"", "\"a\x01\""), parse_error},
      {"compressed as null", edit("\"compressed\": true", "\"compressed\": null"),
       "поле 'compressed': ожидалось логическое значение"},
      {"compressed_size as null", edit("\"compressed_size\": 3", "\"compressed_size\": null"),
       with_first({"a/b", 5, kSha, true, std::nullopt, "http://x/b"})},
      {"sha256 missing",
       edit(",\n      \"sha256\": \"" + kSha + "\",\n      \"compressed\": false", ",\n      \"compressed\": false"),
       "[json.exception.out_of_range.403] key 'sha256' not found"},
      {"cut short", published.substr(0, published.size() - 3), parse_error},
      {"something after the end", published + "x", parse_error},
  };
  for (const auto& c : cases) {
    const auto got = parse_manifest(c.text);
    // The type held by want selects the check: a Manifest means the text must be read and be
    // equal, and a text means it must be refused with an error that begins that way.
    if (const auto* want = std::get_if<Manifest>(&c.want)) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *want) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_TRUE(got.error().starts_with("Ошибка парсинга манифеста: " + std::get<std::string>(c.want)))
          << c.name << ": " << got.error();
    }
  }
}

// Whatever the JSON library reads, the manifest reader reads (and the other
// way round), wherever the value stands; a refused text gives the library's
// own error text.
TEST(ParseManifest, ReadsWhatTheJsonLibraryReads) {
  // The required fields are already in place, so the verdict depends on the value put behind them.
  const std::string head = R"({"version": "1", "base_url": "", "files": [], )";
  for (const auto& value : launcher::test::json_edge_values()) {
    // The value is tried as a member, inside an array, inside an object, after a byte-order mark
    // and behind a finished document.
    const std::string texts[] = {
        head + R"("x": )" + value + "}",
        head + R"("x": [)" + value + ", 1]}",
        head + R"("x": {"y": )" + value + "}}",
        "\xEF\xBB\xBF" + head + R"("x": )" + value + "}",  // after a byte-order mark
        head + R"("x": 1} )" + value,                      // after the document
    };
    for (const auto& text : texts) {
      const auto got = parse_manifest(text);
      try {
        // The library's verdict decides which branch runs. It accepts repeated keys and has no
        // depth limit, whereas the manifest reader refuses both, so a sample of either kind added
        // to json_edge_values would fail here.
        [[maybe_unused]] const auto library = nlohmann::json::parse(text);
        EXPECT_TRUE(got.has_value()) << text << ": " << got.error();
      } catch (const nlohmann::json::exception& e) {
        ASSERT_FALSE(got.has_value()) << text;
        EXPECT_EQ(got.error(), std::string("Ошибка парсинга манифеста: ") + e.what()) << text;
      }
    }
  }
}

// Nesting is bounded (the JSON library has no bound): a manifest nested
// deeper than 1024 levels is refused with a text of its own.
TEST(ParseManifest, NestingIsBounded) {
  // The outer object is a level of its own, so the value gets one bracket pair less: nested(1024)
  // has 1023 arrays inside the object and sits exactly at the bound.
  const auto nested = [](std::size_t levels) {
    return R"({"version": "1", "base_url": "", "files": [], "x": )" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  const auto at_bound = parse_manifest(nested(1024));
  EXPECT_TRUE(at_bound.has_value()) << at_bound.error();
  // The first depth is one past the bound; the second shows that the answer stays the same far
  // beyond it.
  for (const std::size_t levels : {1025u, 100'000u}) {
    const auto deep = parse_manifest(nested(levels));
    ASSERT_FALSE(deep.has_value()) << levels;
    EXPECT_EQ(deep.error(), "Ошибка парсинга манифеста: parse error: nesting deeper than 1024 levels") << levels;
  }
  // A fault before the depth is reached is still the one reported.
  const auto broken = parse_manifest(R"({"version": "1", "version": "1", "x": )" + std::string(2000, '['));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "Ошибка парсинга манифеста: ключ 'version' повторяется");
}

// Readers on threads that end right after their read, several at once: each
// read gives the whole manifest, and the threads' ends free nothing twice.
TEST(ParseManifest, ThreadsThatReadAndEndLeaveEveryReadWhole) {
  std::string files;
  // The doubled braces are literal braces for the formatter. The separator is left out before the
  // first entry, so the 200 entries form a valid list.
  for (int i = 0; i < 200; ++i)
    files += fmt::format(R"({}{{"path": "data/f{}.bin", "size": {}, "sha256": "{}"}})", i ? ", " : "", i, i, kSha);
  const std::string text = doc(files);
  for (int round = 0; round < 8; ++round) {
    // One slot for each thread, so the counts need no lock. The vector is declared outside the
    // inner block because it has to outlive the threads that write to it.
    std::vector<std::size_t> read(16, 0);
    {
      // A jthread joins when it is destroyed, so the end of this block waits for all the readers
      // before the counts are looked at.
      std::vector<std::jthread> readers;
      // The lambda copies t because the loop variable changes while earlier threads still run; the
      // text is shared by reference and only read.
      for (std::size_t t = 0; t < read.size(); ++t)
        readers.emplace_back([&, t] {
          for (int i = 0; i < 3; ++i) {
            const auto m = parse_manifest(text);
            read[t] += m ? m->files.size() : 0;
          }
        });
    }
    // Three reads of 200 entries give 600. A refused read adds 0, so a single failed or shortened
    // read shows up in its thread's count.
    for (const std::size_t count : read) EXPECT_EQ(count, 600u);
  }
}

}  // namespace
}  // namespace launcher::patcher
