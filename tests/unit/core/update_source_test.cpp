/*
 * Checks how text naming an update source becomes a remote URL or a local path, and how file
 * references are then placed under that source. Parsing picks the kind. Local sources go on to the
 * folder-joining functions, which refuse parent components, and remote ones to the URL join. The
 * later tests cover the helpers for Windows path components, percent escapes and Unicode trimming.
 * Nearly all cases are tables of input and expected result, and error texts are compared as part
 * of the contract.
 */
#include "core/update_source.h"

#include <gtest/gtest.h>

#include "core/file_url.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "core/windows_path.h"

namespace launcher {
namespace {

using Kind = UpdateSource::Kind;

struct SourceCase {
  std::string text;
  Kind kind;
  std::string location;
};

TEST(ParseUpdateSource, ClassifiesSourceTexts) {
  const std::vector<SourceCase> cases = {
      {"  https://cdn.example.com/game///  ", Kind::Remote, "https://cdn.example.com/game"},
      {"http://mirror.example.org", Kind::Remote, "http://mirror.example.org"},
      {"\thttp://h/a/b/\n", Kind::Remote, "http://h/a/b"},
      {"http://", Kind::Remote, "http:"},
      {"https://", Kind::Remote, "https:"},
      {"https:/", Kind::Local, "https:/"},
      {"http:/", Kind::Local, "http:/"},
      {"HTTPS://cdn.example.com/x", Kind::Local, "HTTPS://cdn.example.com/x"},
      {"Http://cdn.example.com/x", Kind::Local, "Http://cdn.example.com/x"},
      {"D:/Updater/test_updates", Kind::Local, "D:/Updater/test_updates"},
      {"  relative/updates  ", Kind::Local, "relative/updates"},
      {"/srv/updates/", Kind::Local, "/srv/updates/"},
      {"file:///srv/rel", Kind::Local, "/srv/rel"},
      {"file://localhost/srv/a%20b", Kind::Local, "/srv/a b"},
      {"FILE:///srv/rel", Kind::Local, "FILE:///srv/rel"},
      {"\xC2\xA0https://nbsp.example/\xE3\x80\x80", Kind::Remote, "https://nbsp.example"},
  };
  for (const auto& c : cases) {
    // The path style is passed in, so POSIX and Windows rules can both be tested on either
    // platform.
    auto got = parse_update_source(c.text, PathStyle::Posix);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(got->kind, c.kind) << c.text;
    EXPECT_EQ(got->location, c.location) << c.text;
  }
}

// Text of nothing but whitespace gets the same error as empty text. A file URL with a foreign host
// is well formed but has no POSIX path, which is a different error from a malformed URL.
TEST(ParseUpdateSource, Failures) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "источник обновлений не указан"},
      {" \t\r\n ", "источник обновлений не указан"},
      {"file://remote-host/share/x", "Не удалось преобразовать file URL в локальный путь"},
  };
  for (const auto& [text, error] : cases) {
    auto got = parse_update_source(text, PathStyle::Posix);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error(), error) << text;
  }
  // The bracket opens an IPv6 host and is not closed, so the URL itself fails to parse.
  auto bad = parse_update_source("file://[::1/x", PathStyle::Posix);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("Некорректный file URL источника обновлений: ")) << bad.error();
  // Something must follow the fixed prefix: the reason, whose wording is left open here.
  EXPECT_GT(bad.error().size(), std::string("Некорректный file URL источника обновлений: ").size());
}

TEST(ParseUpdateSource, WindowsFileUrls) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:///D:/Updater/test_updates", "D:\\Updater\\test_updates"},
      {"file:///c%3A/Games/My%20Game", "c:\\Games\\My Game"},
      {"file://fileserver/share/updates", "\\\\fileserver\\share\\updates"},
      {"file://localhost/E:/x/", "E:\\x\\"},
      {"file:///D:/a?query#frag", "D:\\a"},
      {"file://C:/Games/x", "C:\\Games\\x"},
  };
  for (const auto& [url, path] : cases) {
    auto got = parse_update_source(url, PathStyle::Windows);
    ASSERT_TRUE(got.has_value()) << url << ": " << got.error();
    EXPECT_EQ(*got, UpdateSource::local(path)) << url;
  }
  // Both URLs are well formed yet give no Windows path: the first has no drive, and the second
  // decodes to bytes that are not UTF-8.
  for (const std::string url : {"file:///srv/rel", "file:///D:/%FF%FE"}) {
    auto got = parse_update_source(url, PathStyle::Windows);
    ASSERT_FALSE(got.has_value()) << url;
    EXPECT_EQ(got.error(), "Не удалось преобразовать file URL в локальный путь") << url;
  }
  // An unescaped space is a syntax error, so this fails as a malformed URL before any path is
  // built.
  auto bad = parse_update_source("file:///D:/a b", PathStyle::Windows);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("Некорректный file URL источника обновлений: ")) << bad.error();
}

// The reference is split by Windows rules on every platform, and its prefix, root and "." parts
// are dropped. So "C:\x\y" becomes x, y under the base, and "\\server\share\dir\f" becomes dir, f.
// Dots inside a longer name, as in "..." or "a..b", are ordinary characters.
TEST(JoinUnderBase, AppendsNormalComponentsOnly) {
  const std::filesystem::path base = "/srv/updates";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"game/data/file.pak", "/srv/updates/game/data/file.pak"},
      {"game\\data\\file.pak", "/srv/updates/game/data/file.pak"},
      {"./game//./x\\\\y", "/srv/updates/game/x/y"},
      {"C:\\x\\y", "/srv/updates/x/y"},
      {"C:rel", "/srv/updates/rel"},
      {"/abs/path", "/srv/updates/abs/path"},
      {"\\\\server\\share\\dir\\f", "/srv/updates/dir/f"},
      {"\\\\?\\C:\\v\\w", "/srv/updates/v/w"},
      {"\\\\?\\UNC\\srv\\sh\\q", "/srv/updates/q"},
      {"", "/srv/updates"},
      {"...", "/srv/updates/..."},
      {"a..b/..c", "/srv/updates/a..b/..c"},
      {"game/Карты/Тёмный лес\\уровень 1.map", "/srv/updates/game/Карты/Тёмный лес/уровень 1.map"},
      {"Ελληνικά/αρχείο δύο.pak", "/srv/updates/Ελληνικά/αρχείο δύο.pak"},
  };
  for (const auto& [rel, want] : cases) {
    auto got = join_under_base(base, rel);
    ASSERT_TRUE(got.has_value()) << rel << ": " << got.error();
    // Compared as paths: the separator is "/" on Linux, "\\" on Windows.
    EXPECT_EQ(*got, path_from_utf8(want)) << rel;
  }
}

// A ".." is refused even where the result would stay inside the folder, as in "game/../x". After
// the "\\?\" prefix a "/" does not separate components, yet the ".." parts in "a/../../etc" must
// still be found.
TEST(JoinUnderBase, RefusesAnyParentComponent) {
  for (const std::string rel :
       {"..", "../x", "game/../x", "a\\..\\..\\b", "C:\\..\\x", "x/..", "\\\\?\\C:\\a/../../etc"}) {
    auto got = join_under_base("/srv/updates", rel);
    ASSERT_FALSE(got.has_value()) << rel << " -> " << got->string();
    EXPECT_EQ(got.error(), "Путь '" + rel + "' выходит за пределы локальной папки обновлений");
  }
}

// An http reference loses its host, query and fragment, but its escapes stay undecoded:
// "b%20c.bin" is the file name looked for. A drive path, a network share and a file URL replace
// the base altogether. "/rooted/no/drive" is not absolute by Windows rules, so it goes under the
// base.
TEST(ResolveLocalFileRef, MapsReferencesUnderTheFolder) {
  const std::filesystem::path base = "/srv/updates";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://cdn.example.com/orvane/custom/updater/Launcher.exe", "/srv/updates/orvane/custom/updater/Launcher.exe"},
      {"http://other.example/a/b%20c.bin?x=1#f", "/srv/updates/a/b%20c.bin"},
      {"updater/Launcher.exe", "/srv/updates/updater/Launcher.exe"},
      {"  updater\\Launcher.exe ", "/srv/updates/updater/Launcher.exe"},
      {"D:\\Builds\\Launcher.exe", "D:\\Builds\\Launcher.exe"},
      {"\\\\host\\share\\L.exe", "\\\\host\\share\\L.exe"},
      {"/rooted/no/drive", "/srv/updates/rooted/no/drive"},
      {"file:///opt/builds/Launcher.exe", "/opt/builds/Launcher.exe"},
  };
  for (const auto& [ref, want] : cases) {
    auto got = resolve_local_file_ref(base, ref, PathStyle::Posix);
    ASSERT_TRUE(got.has_value()) << ref << ": " << got.error();
    // Compared as paths: the separator joined in is "/" on Linux, "\\" on Windows.
    EXPECT_EQ(*got, std::filesystem::path(want)) << ref;
  }
  // A file URL is converted in the given style and the base plays no part.
  auto win = resolve_local_file_ref(base, "file:///D:/Builds/L.exe", PathStyle::Windows);
  ASSERT_TRUE(win.has_value());
  EXPECT_EQ(win->string(), "D:\\Builds\\L.exe");
}

TEST(ResolveLocalFileRef, Failures) {
  const std::filesystem::path base = "/srv/updates";
  const std::vector<std::pair<std::string, std::string>> exact = {
      {"   ", "Пустая ссылка на локальный файл"},
      {"file://elsewhere/x", "Не удалось преобразовать file URL локального файла в путь"},
      {"game/../../etc/passwd", "Путь 'game/../../etc/passwd' выходит за пределы локальной папки обновлений"},
  };
  for (const auto& [ref, error] : exact) {
    auto got = resolve_local_file_ref(base, ref, PathStyle::Posix);
    ASSERT_FALSE(got.has_value()) << ref;
    EXPECT_EQ(got.error(), error) << ref;
  }
  // For malformed URLs the fixed part of the message is compared, and the size check below
  // requires a reason after it.
  const std::vector<std::pair<std::string, std::string>> prefixed = {
      {"http://[bad/x", "Некорректный URL файла обновления: "},
      {"file://[bad/x", "Некорректный file URL локального файла: "},
  };
  for (const auto& [ref, prefix] : prefixed) {
    auto got = resolve_local_file_ref(base, ref, PathStyle::Posix);
    ASSERT_FALSE(got.has_value()) << ref;
    EXPECT_TRUE(got.error().starts_with(prefix)) << got.error();
    EXPECT_GT(got.error().size(), prefix.size()) << got.error();
  }
}

// Slashes at the end of the base and the start of the reference collapse into one, and backslashes
// turn into slashes. Nothing is trimmed, escaped or decoded. An empty reference still adds the
// slash.
TEST(JoinUrl, JoinsWithOneSlash) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"https://h/base/", "/game\\data\\f.pak", "https://h/base/game/data/f.pak"},
      {"https://h/base///", "///x", "https://h/base/x"},
      {"https://h/base", "", "https://h/base/"},
      {"https://h/base", "a b/%41", "https://h/base/a b/%41"},
      {" https://h ", "x", " https://h /x"},
  };
  for (const auto& [base, rel, want] : cases) EXPECT_EQ(join_url(base, rel), want) << base << " + " << rel;
}

// Outer whitespace and trailing slashes do not count when two sources are compared, but letter
// case does, even in the host name.
TEST(NormalizeSourceUrl, ComparisonForm) {
  EXPECT_EQ(normalize_source_url("  https://cdn.example.com/x/ "), normalize_source_url("https://cdn.example.com/x"));
  EXPECT_EQ(normalize_source_url("https://h/x///"), "https://h/x");
  EXPECT_EQ(normalize_source_url(" / "), "");
  EXPECT_NE(normalize_source_url("https://CDN.example.com/x"), normalize_source_url("https://cdn.example.com/x"));
}

// A leading "." is kept as a component, while later ones and repeated separators vanish. After a
// "\\?\" prefix just the backslash separates, so "a/b" stays one name. "\\x" names no share and is
// therefore read as a root followed by x.
TEST(WindowsPath, Components) {
  using winpath::ComponentKind;
  using C = winpath::Component;
  const std::vector<std::pair<std::string, std::vector<C>>> cases = {
      {"a/b\\c", {{ComponentKind::Normal, "a"}, {ComponentKind::Normal, "b"}, {ComponentKind::Normal, "c"}}},
      {"./a/./b/", {{ComponentKind::CurDir, "."}, {ComponentKind::Normal, "a"}, {ComponentKind::Normal, "b"}}},
      {"C:\\x\\..",
       {{ComponentKind::Prefix, "C:"},
        {ComponentKind::Root, "\\"},
        {ComponentKind::Normal, "x"},
        {ComponentKind::ParentDir, ".."}}},
      {"//srv/share/d",
       {{ComponentKind::Prefix, "//srv/share"}, {ComponentKind::Root, "/"}, {ComponentKind::Normal, "d"}}},
      {"\\\\.\\COM1", {{ComponentKind::Prefix, "\\\\.\\COM1"}}},
      {"\\\\?\\C:\\a/b",
       {{ComponentKind::Prefix, "\\\\?\\C:"}, {ComponentKind::Root, "\\"}, {ComponentKind::Normal, "a/b"}}},
      {"\\\\x", {{ComponentKind::Root, "\\"}, {ComponentKind::Normal, "x"}}},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(winpath::components(path), want) << path;
}

// A drive needs a root after it, so "C:x" and "C:" are relative, and a root without a drive is not
// enough either. A network share counts as absolute by itself.
TEST(WindowsPath, IsAbsolute) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"C:\\x", true},        {"c:/x", true}, {"C:x", false}, {"C:", false},   {"\\\\server\\share", true},
      {"\\\\?\\D:\\x", true}, {"/x", false},  {"\\x", false}, {"x\\y", false}, {"", false},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(winpath::is_absolute(path), want) << path;
}

// Broken escapes such as "%zz" or a cut-off "%4" pass through unchanged instead of failing.
// Decoding yields bytes: the three escapes below make one UTF-8 euro sign.
TEST(FileUrl, PercentDecode) {
  EXPECT_EQ(percent_decode("a%20b%2Fc%zz%4"), "a b/c%zz%4");
  EXPECT_EQ(percent_decode("%e2%82%ac"), "\xE2\x82\xAC");
}

// Trimming goes by whole code points, so the two bytes of a Cyrillic letter stay together, and a
// text of nothing but an ideographic space becomes empty.
TEST(Text, TrimHandlesUnicodeSpaces) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  a b  ", "a b"}, {"\xC2\xA0x\xE2\x80\x83", "x"}, {"\xE3\x80\x80", ""}, {"\xD0\xB0", "\xD0\xB0"}, {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(text::trim(in), want) << in;
}

}  // namespace
}  // namespace launcher
