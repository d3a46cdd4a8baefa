/*
 * Checks how the page's font files travel: a pack is one string, a header of names and sizes
 * followed by the files' bytes, parsed into a map of views into that string. A lookup then turns a
 * request path into one of those views. Other tests cover copying the built page's font faces into
 * a previewed page and choosing a content type. The last test ties the compiled-in page to the
 * compiled-in pack, so neither can change alone.
 */
#include "gui/page_files.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "launcher/launcher_resources.h"

namespace launcher::gui {
namespace {

// Each header line brings its own line feed, so the one added here makes the blank line that ends
// the header. With both arguments empty the pack is the signature line and that blank line.
std::string pack_of(std::string header, std::string bytes) { return "page-files 1\n" + header + "\n" + bytes; }

TEST(PageFiles, ReadsEveryFileOfAPack) {
  // The bytes are cut by the sizes in header order: 5 give HELLO, 0 give the empty file, and the
  // next 3 give xyz.
  const std::string pack = pack_of("inter-latin-400.woff2\t5\nfa-solid-900.woff2\t0\nb.woff\t3\n", "HELLOxyz");
  auto files = parse_page_files(pack);
  ASSERT_TRUE(files) << files.error();
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ(files->at("inter-latin-400.woff2"), "HELLO");
  EXPECT_EQ(files->at("fa-solid-900.woff2"), "");
  EXPECT_EQ(files->at("b.woff"), "xyz");
  // Views into the pack, no copies.
  EXPECT_EQ(files->at("b.woff").data(), pack.data() + pack.size() - 3);
}

TEST(PageFiles, AnEmptyPackHoldsNothing) {
  // No bytes at all is a valid pack without files, even though the signature line is missing too.
  auto files = parse_page_files("");
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
  auto header_only = parse_page_files(pack_of("", ""));
  ASSERT_TRUE(header_only);
  EXPECT_TRUE(header_only->empty());
}

TEST(PageFiles, RefusesDamagedPacks) {
  // The second string is a fragment of the expected error. Names that are empty, start with a dot,
  // or hold a slash or a capital fail as header lines, as do sizes that are missing, negative,
  // followed by letters or too large for 64 bits. The sizes must also add up to exactly the bytes
  // given: 4 for "abc" is cut short, 1 for "xy" leaves a byte over.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"page-files 2\n\n", "not a pack"},
      {"page-files 1\na.woff2\t1\n", "header not ended"},
      {pack_of("a.woff2 1\n", "x"), "bad header line"},
      {pack_of("a.woff2\t\n", ""), "bad header line"},
      {pack_of("a.woff2\t-1\n", ""), "bad header line"},
      {pack_of("a.woff2\t1x\n", "x"), "bad header line"},
      {pack_of("a.woff2\t99999999999999999999999\n", "x"), "bad header line"},
      {pack_of("../a.woff2\t1\n", "x"), "bad header line"},
      {pack_of(".hidden\t1\n", "x"), "bad header line"},
      {pack_of("A.woff2\t1\n", "x"), "bad header line"},
      {pack_of("\t1\n", "x"), "bad header line"},
      {pack_of("a.woff2\t4\n", "abc"), "a.woff2 is cut short"},
      {pack_of("a.woff2\t1\na.woff2\t1\n", "xy"), "a.woff2 twice"},
      {pack_of("a.woff2\t1\n", "xy"), "bytes after the last file"},
  };
  for (const auto& [pack, want] : cases) {
    auto files = parse_page_files(pack);
    // An assertion, because the next line reads error(), which may only be read when there is no
    // value.
    ASSERT_FALSE(files) << pack;
    EXPECT_NE(files.error().find(want), std::string::npos) << files.error();
  }
}

TEST(PageFiles, OnlyAFontsPathNamesAFile) {
  const std::string pack = pack_of("a.woff2\t1\n", "x");
  auto files = parse_page_files(pack);
  ASSERT_TRUE(files);
  EXPECT_EQ(page_file_for_path(*files, "/fonts/a.woff2"), std::optional<std::string_view>("x"));
  // The prefix must match exactly, case included, and the rest must be a name in the pack, so
  // nothing is normalised: "/fonts/../a.woff2" finds nothing although a.woff2 exists.
  for (std::string_view path : {"/fonts/", "/fonts/b.woff2", "/a.woff2", "/fonts/../a.woff2", "/fonts//a.woff2",
                                "/FONTS/a.woff2", "fonts/a.woff2", "/fontsa.woff2", "/"}) {
    EXPECT_FALSE(page_file_for_path(*files, path)) << path;
  }
}

TEST(PageFiles, APreviewedPageGetsTheBuiltPagesFontFaces) {
  // The second style element shows that only the launcher-fonts block is taken over; b{} must not
  // turn up in the result.
  const std::string built =
      R"(<head><style id="launcher-fonts">@font-face{src:url("fonts/a.woff2")}</style><style>b{}</style>)";
  const std::string filled = R"(<style id="launcher-fonts">@font-face{src:url("fonts/a.woff2")}</style>)";
  struct Case {
    std::string page, built, want;
  };
  const std::vector<Case> cases = {
      {R"(<head><style id="launcher-fonts"></style></head>)", built, "<head>" + filled + "</head>"},
      // A page that fills the slot itself, or has none, is left alone.
      {R"(<style id="launcher-fonts">x{}</style>)", built, R"(<style id="launcher-fonts">x{}</style>)"},
      {"<head></head>", built, "<head></head>"},
      // A built page without faces (or a broken one) changes nothing.
      {R"(<style id="launcher-fonts"></style>)", "<head></head>", R"(<style id="launcher-fonts"></style>)"},
      {R"(<style id="launcher-fonts"></style>)", R"(<style id="launcher-fonts">@font-face{)",
       R"(<style id="launcher-fonts"></style>)"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_font_faces(c.page, c.built), c.want) << c.page;
}

TEST(PageFiles, ContentTypes) {
  EXPECT_EQ(page_file_type("inter-latin-400.woff2"), "font/woff2");
  EXPECT_EQ(page_file_type("x.woff"), "font/woff");
  EXPECT_EQ(page_file_type("x.ttf"), "font/ttf");
  EXPECT_EQ(page_file_type("x.bin"), "application/octet-stream");
}

// The compiled-in page names only font files the compiled-in pack holds, and
// the pack holds nothing the page does not name.
TEST(PageFiles, TheBuiltPageAndItsPackAgree) {
  auto files = parse_page_files(resources::page_files());
  ASSERT_TRUE(files) << files.error();
  const std::string page(resources::user_index_html());
  // The raw string needs the "re" delimiter because the pattern itself contains a closing
  // parenthesis followed by a quote.
  const std::regex url(R"re(url\("fonts/([^"]+)"\))re");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), url); it != std::sregex_iterator(); ++it) {
    named.insert((*it)[1].str());
  }
  // Skipped only after the pack has parsed, so a damaged pack still fails in a build without
  // fonts.
  if (files->empty()) GTEST_SKIP() << "built without the page's npm packages: no font faces";
  std::set<std::string> packed;
  for (const auto& [name, bytes] : *files) {
    // The length 4 is needed: the TrueType magic begins with a zero byte, so a view made from the
    // bare literal would be empty and match any file.
    packed.insert(name);
    // woff2 or TrueType, by the name's ending.
    const std::string_view magic = name.ends_with(".ttf") ? std::string_view("\0\1\0\0", 4) : "wOF2";
    EXPECT_TRUE(bytes.starts_with(magic)) << name;
  }
  EXPECT_EQ(named, packed);
  EXPECT_TRUE(packed.contains("inter-latin-400-normal.woff2"));
  EXPECT_TRUE(packed.contains("fa-solid-900.ttf"));
}

}  // namespace
}  // namespace launcher::gui
