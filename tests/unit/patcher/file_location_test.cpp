/*
 * Tables of inputs fix how one manifest entry becomes a download URL and a path inside a local
 * release folder. Both resolvers choose in the same order: a non-blank override, then a non-blank
 * base_url, then the folder "game". percent_encode_segment is checked by itself, and the names in
 * the URLs expected from remote_file_url follow the same encoding. The tests share the entry
 * helper and no state.
 */
#include "patcher/file_location.h"

#include <gtest/gtest.h>

namespace launcher::patcher {
namespace {

// Leaving the override out gives nullopt, while a blank text such as "  " stays a set value; both
// must fall through to the base.
FileEntry entry(std::string path, std::optional<std::string> override_url = std::nullopt) {
  FileEntry e;
  e.path = std::move(path);
  e.url_override = std::move(override_url);
  return e;
}

// Encoding works on UTF-8 bytes, so one letter can give several escapes: "Ä" is C3 84 and becomes
// %C3%84.
TEST(PercentEncodeSegment, KeepsOnlyUnreserved) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"}, {"a b", "a%20b"}, {"100%", "100%25"},
      {"?#[]", "%3F%23%5B%5D"},     {"Ä", "%C3%84"},  {"+&=", "%2B%26%3D"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode_segment(in), out) << in;
}

TEST(RemoteFileUrl, OverrideThenBaseUrlThenGameFolder) {
  const struct {
    std::string source, base_url;
    FileEntry e;
    std::string url;
  } cases[] = {
      {"http://h/up", "", entry("worlds\\My World.map"), "http://h/up/game/worlds/My%20World.map"},
      {"http://h/up/", "", entry("a/b#c?.txt"), "http://h/up/game/a/b%23c%3F.txt"},
      // A base_url path is encoded like a game-folder path: a file's name is never URL syntax.
      {"http://h", "http://cdn/files/", entry("/worlds\\My World.map"), "http://cdn/files/worlds/My%20World.map"},
      {"http://h", "http://cdn/f", entry("a#1?.bin"), "http://cdn/f/a%231%3F.bin"},
      {"http://h", "http://cdn/f", entry("100%+1.bin"), "http://cdn/f/100%25%2B1.bin"},
      {"http://h", "http://cdn/f", entry("дані/ж.bin"), "http://cdn/f/%D0%B4%D0%B0%D0%BD%D1%96/%D0%B6.bin"},
      // The base itself is a URL: only what a URL parser would encode.
      {"http://h", "http://cdn/my files/ü?v=1", entry("a"), "http://cdn/my%20files/%C3%BC?v=1/a"},
      {"http://h", "  ", entry("a b"), "http://h/game/a%20b"},
      {"http://h", "\u3000", entry("a b"), "http://h/game/a%20b"},
      {"http://h", "http://cdn", entry("a", " http://o/x.bin "), "http://o/x.bin"},
      {"http://h", "http://cdn", entry("a", "\u00a0http://o/x.bin\u2003"), "http://o/x.bin"},
      {"http://h", "http://cdn", entry("a", "http://o/a b/ж.bin?t=1#f%20"), "http://o/a%20b/%D0%B6.bin?t=1#f%20"},
      {"http://h", "http://cdn", entry("a", "http://o/\x01\x7f\"<>`{}"), "http://o/%01%7F%22%3C%3E%60%7B%7D"},
      {"http://h", "http://cdn", entry("a", "  "), "http://cdn/a"},
      // A base without a scheme is a folder of the source, on every mirror alike.
      {"http://h/up/", "releases/0a1b", entry("worlds\\My World.map"),
       "http://h/up/releases/0a1b/worlds/My%20World.map"},
      {"https://m2", " /releases/x y/ ", entry("a#1.bin"), "https://m2/releases/x%20y/a%231.bin"},
      {"http://h", "releases/r", entry("a", "http://o/x.bin"), "http://o/x.bin"},
  };
  // The message prints just the path, which several rows share; the two URLs in the failure output
  // tell such rows apart.
  for (const auto& c : cases) EXPECT_EQ(remote_file_url(c.source, c.base_url, c.e), c.url) << c.e.path;
}

// The host of a web address is dropped and its path is laid under the folder: a base_url with the
// path /files and the entry x/y.bin give files/x/y.bin. An override takes the place of the entry's
// own path too.
TEST(LocalSourceFile, StaysUnderTheFolderUnlessOverridden) {
  const std::filesystem::path folder = "/srv/rel";
  EXPECT_EQ(*local_source_file(folder, "", entry("worlds\\a b.map")), folder / "game" / "worlds" / "a b.map");
  EXPECT_EQ(*local_source_file(folder, "http://cdn/files", entry("x/y.bin")), folder / "files" / "x" / "y.bin");
  EXPECT_EQ(*local_source_file(folder, "releases/0a1b", entry("x/y.bin")),
            folder / "releases" / "0a1b" / "x" / "y.bin");
  EXPECT_EQ(*local_source_file(folder, "", entry("x", "http://o/other/x.bin")), folder / "other" / "x.bin");
  // Unicode blanks around an override or base_url are trimmed too.
  EXPECT_EQ(*local_source_file(folder, "", entry("x", "\u2003http://o/other/x.bin\u00a0")), folder / "other" / "x.bin");
  EXPECT_EQ(*local_source_file(folder, "\u3000", entry("x")), folder / "game" / "x");
  // Dot segments of a web address never lead out of the folder.
  const auto climbing = local_source_file(folder, "", entry("x", "http://o/../../etc/passwd"));
  // Either outcome passes: no path, or one under the folder. Joining an empty name adds a trailing
  // slash, so a sibling such as /srv/relative does not count as being under /srv/rel.
  EXPECT_TRUE(!climbing || climbing->string().starts_with((folder / "").string())) << climbing->string();
  EXPECT_FALSE(local_source_file(folder, "", entry("../x")).has_value());
}

}  // namespace
}  // namespace launcher::patcher
