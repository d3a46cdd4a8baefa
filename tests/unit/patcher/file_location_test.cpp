#include "patcher/file_location.h"

#include <gtest/gtest.h>

namespace launcher::patcher {
namespace {

FileEntry entry(std::string path, std::optional<std::string> override_url = std::nullopt) {
  FileEntry e;
  e.path = std::move(path);
  e.url_override = std::move(override_url);
  return e;
}

TEST(PercentEncodeSegment, KeepsOnlyUnreserved) {
  const std::pair<std::string, std::string> cases[] = {
      {"AZaz09-._~", "AZaz09-._~"}, {"a b", "a%20b"},     {"100%", "100%25"},
      {"?#[]", "%3F%23%5B%5D"},     {"Ä", "%C3%84"},     {"+&=", "%2B%26%3D"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode_segment(in), out) << in;
}

TEST(RemoteFileUrl, OverrideThenBaseUrlThenGameFolder) {
  const struct {
    std::string source, base_url;
    FileEntry e;
    std::string url;
  } cases[] = {
      {"http://h/up", "", entry("maps\\My Map.unr"), "http://h/up/game/maps/My%20Map.unr"},
      {"http://h/up/", "", entry("a/b#c?.txt"), "http://h/up/game/a/b%23c%3F.txt"},
      {"http://h", "http://cdn/files/", entry("/maps\\My Map.unr"), "http://cdn/files/maps/My Map.unr"},
      {"http://h", "  ", entry("a b"), "http://h/game/a%20b"},
      {"http://h", "http://cdn", entry("a", " http://o/x.bin "), "http://o/x.bin"},
      {"http://h", "http://cdn", entry("a", "  "), "http://cdn/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(remote_file_url(c.source, c.base_url, c.e), c.url) << c.e.path;
}

TEST(LocalSourceFile, StaysUnderTheFolderUnlessOverridden) {
  const std::filesystem::path folder = "/srv/rel";
  EXPECT_EQ(*local_source_file(folder, "", entry("maps\\a b.unr")), folder / "game" / "maps" / "a b.unr");
  EXPECT_EQ(*local_source_file(folder, "http://cdn/files", entry("x/y.bin")), folder / "files" / "x" / "y.bin");
  EXPECT_EQ(*local_source_file(folder, "", entry("x", "http://o/other/x.bin")), folder / "other" / "x.bin");
  // Dot segments of a web address never lead out of the folder.
  const auto climbing = local_source_file(folder, "", entry("x", "http://o/../../etc/passwd"));
  EXPECT_TRUE(!climbing || climbing->string().starts_with(folder.string() + "/")) << climbing->string();
  EXPECT_FALSE(local_source_file(folder, "", entry("../x")).has_value());
}

}  // namespace
}  // namespace launcher::patcher
