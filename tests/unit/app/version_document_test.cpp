/*
 * Checks the reading of the updater's version document, the list of sources to ask for it, and the
 * quoted form of a list of strings. Most tests are tables of input and expected result, so a new
 * case is usually one more row.
 */
#include "app/version_document.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

// The expected value is filled by position, so it depends on the order of the members in
// UpdaterVersionInfo. The unknown member "extra" is ignored, and a missing source_base_url reads
// as empty.
TEST(ParseVersionDocument, ReadsEveryMember) {
  auto info = parse_version_document(
      R"({"version":"1.0.20","url":"updater/Launcher.exe","sha256":"ab","changelog":"Fixes","source_base_url":"x","extra":1})");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(*info, (UpdaterVersionInfo{"1.0.20", "updater/Launcher.exe", "ab", "Fixes", "x"}));

  auto no_base = parse_version_document(R"({"version":"2","url":"","sha256":"","changelog":""})");
  ASSERT_TRUE(no_base) << no_base.error();
  EXPECT_EQ(no_base->source_base_url, "");
}

// The first four rows each leave out one required member. A number or null in place of a string
// fails too, also for source_base_url, which may be absent but not of another type. Only a part of
// each message is compared.
TEST(ParseVersionDocument, ErrorsNameTheMemberAtFault) {
  const struct {
    std::string json;
    std::string expected_in_error;
  } cases[] = {
      {R"({"url":"","sha256":"","changelog":""})", "`version`"},
      {R"({"version":"1","sha256":"","changelog":""})", "`url`"},
      {R"({"version":"1","url":"","changelog":""})", "`sha256`"},
      {R"({"version":"1","url":"","sha256":""})", "`changelog`"},
      {R"({"version":1,"url":"","sha256":"","changelog":""})", "`version`"},
      {R"({"version":"1","url":null,"sha256":"","changelog":""})", "`url`"},
      {R"({"version":"1","url":"","sha256":"","changelog":"","source_base_url":5})", "`source_base_url`"},
      {R"(["version"])", "object"},
      {R"({"version":"1",)", "parse"},
      {"", "parse"},
  };
  for (const auto& c : cases) {
    auto info = parse_version_document(c.json);
    ASSERT_FALSE(info) << c.json;
    EXPECT_NE(info.error().find(c.expected_in_error), std::string::npos) << c.json << " -> " << info.error();
  }
}

TEST(VersionCheckSources, PrimaryFirstThenNewMirrorsByExactText) {
  const struct {
    ServerConfig server;
    std::vector<std::string> sources;
  } cases[] = {
      {{"https://a", {}, ""}, {"https://a"}},
      {{"", {}, ""}, {""}},
      {{"https://a", {"https://b", "https://a", "https://b", "https://a/"}, ""},
       {"https://a", "https://b", "https://a/"}},
      {{" https://a", {"https://a"}, ""}, {" https://a", "https://a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_check_sources(c.server), c.sources);
}

TEST(DebugList, QuotesAndEscapesEachEntry) {
  const struct {
    std::vector<std::string> items;
    std::string text;
  } cases[] = {
      {{}, "[]"},
      {{"https://a"}, R"(["https://a"])"},
      {{"a", ""}, R"(["a", ""])"},
      {{"say \"hi\"", "C:\\x"}, R"(["say \"hi\"", "C:\\x"])"},
      {{"a\nb\tc\x01"}, R"(["a\nb\tc\u{1}"])"},
      {{"папка"}, R"(["папка"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_list(c.items), c.text);
}

}  // namespace
}  // namespace launcher
