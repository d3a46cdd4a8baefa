/*
 * These tests cover the way from a path in a manifest to a place on disk, and the temporary files
 * that downloads leave there. sanitize_manifest_path cleans or refuses the text, and
 * resolve_local_path joins the clean result to the game folder and passes refusals on.
 * temp_path_for names the partial download beside its target; is_stale_temp_name and
 * cleanup_stale_temp_files later recognise and delete such leftovers, and stale_cleanup_log_line
 * words the outcome. The expected error texts are compared exactly, so a changed wording must be
 * changed here too.
 */
#include "patcher/install_paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/text.h"
#include "core/utf8_path.h"
#include "support/patcher_fixtures.h"

namespace launcher::patcher {
namespace {
namespace fs = std::filesystem;

struct SanitizeCase {
  std::string input;
  std::string expected;  // sanitised path, or the error text
  bool ok;
};

// The rows also fix which reason wins. "/../x" counts as absolute before its dots are looked at,
// and "system/../a.dll" is refused although it would resolve inside the folder: a ".." segment is
// never folded away. Longer dot runs such as "..." are ordinary names. Tab and U+0085 are trimmed
// at the ends but refused inside a name, while a NUL is refused even at the end.
TEST(SanitizeManifestPath, AcceptsAndNormalises) {
  const SanitizeCase cases[] = {
      {"data/pack01.bin ", "data/pack01.bin", true},
      {"  data/pack01.bin", "data/pack01.bin", true},
      // Unicode white space is trimmed like ASCII blanks.
      {"\u00a0data/pack01.bin\u3000", "data/pack01.bin", true},
      {"\u2003\u2028data/pack01.bin\u0085\u202f", "data/pack01.bin", true},
      {"data\\pack01.bin", "data/pack01.bin", true},
      {"data//pack01.bin", "data/pack01.bin", true},
      {"./data/./pack01.bin", "data/pack01.bin", true},
      {"a/.../b", "a/.../b", true},
      {"a..b", "a..b", true},
      {".hidden", ".hidden", true},
      {"dir\\sub/file.bin", "dir/sub/file.bin", true},
      {"Ä/ü.txt", "Ä/ü.txt", true},
      {"/system/a.dll", "абсолютные пути запрещены", false},
      {"\\system\\a.dll", "абсолютные пути запрещены", false},
      {"C:\\game\\a.dll", "абсолютные пути запрещены", false},
      {"C:a.dll", "абсолютные пути запрещены", false},
      {"z:/x", "абсолютные пути запрещены", false},
      {"\\\\server\\share\\a.dll", "абсолютные пути запрещены", false},
      {"\\\\?\\C:\\a.dll", "абсолютные пути запрещены", false},
      {"/", "абсолютные пути запрещены", false},
      {"/../x", "абсолютные пути запрещены", false},
      {"system/../a.dll", "путь выходит за пределы каталога игры", false},
      {"../system/x.dll", "путь выходит за пределы каталога игры", false},
      {"a\\..\\..\\b", "путь выходит за пределы каталога игры", false},
      {"a/..", "путь выходит за пределы каталога игры", false},
      {"./", "путь не содержит допустимых сегментов", false},
      {"././/.\\", "путь не содержит допустимых сегментов", false},
      {"", "путь пустой", false},
      {" \t ", "путь пустой", false},
      {"\u00a0\u3000", "путь пустой", false},
      // A control character would cut the name or is not allowed on Windows.
      {std::string("x\0y", 3), "путь содержит управляющие символы", false},
      {std::string("x\0", 2), "путь содержит управляющие символы", false},
      {"a/b\x01c", "путь содержит управляющие символы", false},
      {"a\tb", "путь содержит управляющие символы", false},
      {"a\x7f", "путь содержит управляющие символы", false},
      {"a\u0085b", "путь содержит управляющие символы", false},
  };
  for (const auto& c : cases) {
    const auto r = sanitize_manifest_path(c.input);
    // The branch decides what expected means: the cleaned path when ok is set, the error text
    // otherwise. Each branch stops on the wrong kind of result before it reads the value or the
    // error.
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << c.input << " -> " << r.error();
      EXPECT_EQ(*r, c.expected) << c.input;
    } else {
      ASSERT_FALSE(r.has_value()) << c.input << " -> " << *r;
      EXPECT_EQ(r.error(), c.expected) << c.input;
    }
  }
}

// Joining happens after cleaning, so mixed separators, a leading "./" and doubled slashes do not
// reach the result, and a refusal carries the same text that sanitize_manifest_path gives.
TEST(ResolveLocalPath, JoinsSegmentsUnderTheGameFolder) {
  const fs::path base = "/games/client";
  EXPECT_EQ(*resolve_local_path(base, "system\\engine.dll"), base / "system" / "engine.dll");
  EXPECT_EQ(*resolve_local_path(base, " ./maps//a.map "), base / "maps" / "a.map");
  EXPECT_EQ(resolve_local_path(base, "../x").error(), "путь выходит за пределы каталога игры");
  EXPECT_EQ(resolve_local_path(base, "C:/x").error(), "абсолютные пути запрещены");
}

// ".download" is added to the full name, extension included, and ".zst" follows it for a
// compressed transfer. The fixed fallback name has no ".download" ending, so is_stale_temp_name
// does not match it and the cleanup leaves it in place.
TEST(TempPathFor, NamesBesideTheTarget) {
  const struct {
    fs::path target;
    bool compressed;
    fs::path expected;
  } cases[] = {
      {"g/system/engine.dll", false, "g/system/engine.dll.download"},
      {"g/system/engine.dll", true, "g/system/engine.dll.download.zst"},
      {"g/readme", false, "g/readme.download"},
      // A name beyond ASCII keeps its characters on every system.
      {path_from_utf8("g/карта Ω.pak"), false, path_from_utf8("g/карта Ω.pak.download")},
#ifdef _WIN32
      // Windows reads the byte in the system's code page: the name is a valid one there.
      {std::string("g/bad\xff name"), false, std::string("g/bad\xff name.download")},
      {std::string("g/bad\xff name"), true, std::string("g/bad\xff name.download.zst")},
#else
      {std::string("g/bad\xff name"), false, "g/download.tmp"},
      {std::string("g/bad\xff name"), true, "g/download.tmp.zst"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(temp_path_for(c.target, c.compressed), c.expected) << c.target;
}

// Blanks after ".zst" are ignored when looking for the suffix, yet they stay in the result. The
// suffix is matched by letter case, so an address ending in ".ZST" gets a second one.
TEST(CompressedUrlFor, AppendsZstOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/game/a.dll", "http://h/game/a.dll.zst"},
      {"http://h/game/a.dll.zst", "http://h/game/a.dll.zst"},
      {"http://h/game/a.dll.zst  ", "http://h/game/a.dll.zst  "},
      {"http://h/game/a.ZST", "http://h/game/a.ZST.zst"},
      {"", ".zst"},
      {"/srv/game/a b", "/srv/game/a b.zst"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(compressed_url_for(in), out) << in;
}

// The match is on the end of the name and by letter case, and a bare ".download" counts. A name
// that is not valid UTF-8 is left alone even with the right ending.
TEST(StaleTempNames, OnlyDownloadSuffixes) {
  const std::pair<std::string, bool> cases[] = {
      {"a.dll.download", true}, {"a.dll.download.zst", true}, {".download", true},       {".download.zst", true},
      {"download.tmp", false},  {"download.tmp.zst", false},  {"a.download.bak", false}, {"a.DOWNLOAD", false},
      {"a.dll", false},         {"\xff.download", false},
  };
  for (const auto& [name, stale] : cases) EXPECT_EQ(is_stale_temp_name(name), stale) << name;
}

// A link at a temporary name is itself a stale temporary: the link goes,
// what it points to stays.
TEST(CleanupStaleTempFiles, RemovesTempFilesAndLinksAtTempNamesButNeverFollowsLinks) {
  test::TempDir tmp;
  const fs::path game = tmp.path() / "game";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(game / "system" / "deep");
  fs::create_directories(outside);
  test::write_file(game / "system" / "engine.dll.download", "partial");
  test::write_file(game / "system" / "deep" / "x.download.zst", "partial");
  test::write_file(game / "a.download", "partial");
  test::write_file(game / "system" / "engine.dll", "keep");
  test::write_file(game / "download.tmp", "keep");
  test::write_file(game / "download.tmp.zst", "keep");
  test::write_file(outside / "victim.download", "outside");
  // A link whose own name looks stale, and a linked folder holding a stale file.
  std::error_code link_ec;
  // The overloads with an error code report a refused link instead of throwing. The second link is
  // tried only after the first succeeded, so link_ec keeps the first failure and links is true
  // only when both exist.
  fs::create_symlink(outside / "victim.download", game / "link.download", link_ec);
  if (!link_ec) fs::create_directory_symlink(outside, game / "linked_dir", link_ec);
#ifndef _WIN32
  ASSERT_FALSE(link_ec) << link_ec.message();
#endif
  // On Windows making links needs a privilege the test may not hold: then only the plain files are checked.
  const bool links = !link_ec;

  const auto removed = cleanup_stale_temp_files(game);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  // Three plain leftovers and link.download make four. Following linked_dir would also delete the
  // file in the outside folder and give five.
  EXPECT_EQ(*removed, links ? 4u : 3u);
  EXPECT_FALSE(fs::exists(game / "system" / "engine.dll.download"));
  EXPECT_FALSE(fs::exists(game / "system" / "deep" / "x.download.zst"));
  EXPECT_FALSE(fs::exists(game / "a.download"));
  EXPECT_TRUE(fs::exists(game / "system" / "engine.dll"));
  EXPECT_TRUE(fs::exists(game / "download.tmp"));
  EXPECT_TRUE(fs::exists(game / "download.tmp.zst"));
  if (links) {
    // exists on the path alone would follow the link and answer for its target; symlink_status
    // looks at the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "link.download")));
    EXPECT_TRUE(fs::is_symlink(game / "linked_dir"));
  }
  // This file can be reached by both links, so its survival with its content unchanged shows that
  // neither was followed.
  EXPECT_TRUE(fs::exists(outside / "victim.download"));
  EXPECT_EQ(launcher::test::slurp(outside / "victim.download"), "outside");
}

// A game folder that does not exist yet is a normal state and gives a count of zero, not an error.
TEST(CleanupStaleTempFiles, MissingFolderCountsZero) {
  test::TempDir tmp;
  const auto r = cleanup_stale_temp_files(tmp.path() / "nope");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0u);
}

// The argument is the result of the cleanup, either a count or an error text. Zero gives no line
// at all, and a failure is put behind a prefix of its own.
TEST(StaleCleanupLogLine, ReportsCountOrFailure) {
  EXPECT_EQ(stale_cleanup_log_line(std::size_t{0}), std::nullopt);
  EXPECT_EQ(stale_cleanup_log_line(std::size_t{2}), "Удалены старые временные файлы: 2");
  EXPECT_EQ(stale_cleanup_log_line(std::unexpected(std::string("Не удалось удалить временный файл x: y"))),
            "Не удалось очистить старые временные файлы: Не удалось удалить временный файл x: y");
}

// The broken rows cover a stray byte, a lead byte with nothing after it, an overlong form, a
// surrogate, and F4 90 80 80, which would be U+110000, just past the last code point.
TEST(IsValidUtf8, RejectsBrokenSequences) {
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},
      {"Привет", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xff", false},
      {"\xc3", false},
      {"\xc0\xaf", false},      // overlong '/'
      {"\xed\xa0\x80", false},  // surrogate
      {"\xf4\x90\x80\x80", false},
  };
  for (const auto& [s, ok] : cases) EXPECT_EQ(text::valid_utf8(s), ok);
}

}  // namespace
}  // namespace launcher::patcher
