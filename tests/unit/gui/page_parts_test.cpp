// The page's script parts, joined as the compiled page joins them.
#include "gui/page_parts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "gui/page_files.h"
#include "launcher/launcher_resources.h"
#include "platform/atomic_file.h"

namespace launcher::gui {
namespace {

PagePartReader parts_from(std::map<std::string, std::string, std::less<>> parts) {
  return [parts = std::move(parts)](std::string_view name) -> std::expected<std::string, std::string> {
    const auto it = parts.find(name);
    if (it == parts.end()) return std::unexpected(std::string("нет файла"));
    return it->second;
  };
}

TEST(PageParts, EachPartLineBecomesItsPartIndentedLikeTheLine) {
  const std::map<std::string, std::string, std::less<>> parts{
      {"a.js", "one();\n\ntwo();\n"},  // the empty line stays empty
      {"b-2_x.js", "three();"},        // no last line feed
      {"empty.js", ""},
      {"tail.js", "four();\n\n"},  // one last line feed is dropped, not two
  };
  struct Case {
    std::string page;
    std::string joined;
  };
  const Case cases[] = {
      {"<p>no parts</p>\n", "<p>no parts</p>\n"},
      {"x\n  /* @part a.js */\ny\n", "x\n  one();\n\n  two();\ny\n"},
      {"\t/* @part b-2_x.js */  \n", "\tthree();\n"},  // white space after the marker
      {"/* @part a.js */", "one();\n\ntwo();"},        // the last line, without a line feed
      {"/* @part a.js */\n/* @part b-2_x.js */\n", "one();\n\ntwo();\nthree();\n"},
      {"a\n  /* @part empty.js */\nb", "a\n\nb"},
      {"/* @part tail.js */\nz", "four();\n\nz"},
      // Lines that are no part lines stay as they are.
      {"x /* @part a.js */\n", "x /* @part a.js */\n"},
      {"/* @part a.js */ y\n", "/* @part a.js */ y\n"},
      {"/* @part  a.js */\n", "/* @part  a.js */\n"},
      {"/* @part A.js */\n", "/* @part A.js */\n"},
      {"/* @part _a.js */\n", "/* @part _a.js */\n"},
      {"/* @part a.css */\n", "/* @part a.css */\n"},
      {"/* @part ../a.js */\n", "/* @part ../a.js */\n"},
      {"/* @part a.js */\r\n", "/* @part a.js */\r\n"},
  };
  for (const auto& c : cases) {
    const auto joined = join_page_parts(c.page, parts_from(parts));
    ASSERT_TRUE(joined) << c.page << ": " << joined.error();
    EXPECT_EQ(*joined, c.joined) << c.page;
  }
}

TEST(PageParts, AMissingPartOrOneThatWouldEndTheScriptIsRefused) {
  const auto read = parts_from({{"ok.js", "fine();\n"}, {"bad.js", "var s = '</SCRIPT>';\n"}});
  struct Case {
    std::string page;
    std::string error;
  };
  const Case cases[] = {
      {"/* @part ok.js */\n/* @part gone.js */\n", "gone.js: нет файла"},
      {"/* @part bad.js */\n", "bad.js: часть страницы содержит \"</script\""},
  };
  for (const auto& c : cases) {
    const auto joined = join_page_parts(c.page, read);
    ASSERT_FALSE(joined) << c.page;
    EXPECT_EQ(joined.error(), c.error);
  }
}

TEST(PageParts, NamesAreListedInTheirOrder) {
  EXPECT_EQ(page_part_names("a\n  /* @part b.js */\n/* @part a.js */\n/* @part x.txt */\n"),
            (std::vector<std::string>{"b.js", "a.js"}));
  EXPECT_TRUE(page_part_names("<p></p>").empty());
}

// The compiled-in page is the source page joined by the build; joined here by
// the preview's rule (and given the built page's font faces) it is the same page.
TEST(PageParts, ThePreviewJoinsTheSourcePageAsTheBuildDid) {
  const std::filesystem::path user = std::filesystem::path(LAUNCHER_SOURCE_DIR) / "frontend" / "user";
  const auto page = platform::read_file(user / "user-index.html");
  ASSERT_TRUE(page) << page.error();
  ASSERT_FALSE(page_part_names(*page).empty());
  const auto joined = join_page_parts(*page, [&](std::string_view name) { return platform::read_file(user / name); });
  ASSERT_TRUE(joined) << joined.error();
  const std::string_view built = resources::user_index_html();
  EXPECT_TRUE(with_font_faces(*joined, built) == built) << "the preview's join differs from frontend/build.mjs's";
}

}  // namespace
}  // namespace launcher::gui
