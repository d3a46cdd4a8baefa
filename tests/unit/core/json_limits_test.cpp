/*
 * Nesting depth is measured on the raw text, and the bounded parser is held to that limit. Its
 * results come back as a value or an error text, so the tests check both the refusals and that
 * accepted input is parsed as the plain library would parse it.
 */
#include "core/json_limits.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace launcher {
namespace {

// Builds all openers and then all closers, so the depth equals levels: nested(3) is "[[[]]]". With
// {"a": as the opener the innermost object has no value, which matters only if the text reaches
// the parser.
std::string nested(std::size_t levels, std::string_view open = "[", std::string_view close = "]") {
  std::string s;
  for (std::size_t i = 0; i < levels; ++i) s += open;
  for (std::size_t i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(JsonDepth, CountsBracketsOutsideStringsOnly) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool within;
  };
  // Depth is the highest number of brackets open at once. In {"a":[{"b":[]}]} that is brace,
  // bracket, brace, bracket, so limit 4 holds and limit 3 does not.
  const std::vector<Case> cases = {
      {"1", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {R"({"a":[{"b":[]}]})", 4, true},
      {R"({"a":[{"b":[]}]})", 3, false},
      {"[[],[],[]]", 2, true},  // siblings do not add up
      {R"(["[[[[[[", "{{{{{{"])", 1, true},
      {R"(["\"[[[[", "\\", "x"])", 1, true},  // an escaped quote does not end the string
      {R"(["\\"[[[[]]]]])", 1, false},        // an escaped backslash does
      {"]]]]][[", 2, true},                   // stray closers never lower the count below zero
      {"]]]]][[[", 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text << " / " << c.limit;
}

TEST(ParseJsonBounded, AcceptsUpToTheLimitAndRefusesBeyond) {
  auto at_limit = parse_json_bounded(nested(kMaxJsonDepth));
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
  EXPECT_TRUE(at_limit->is_array());

  // The last text never closes a bracket, yet it must get the depth message and not a syntax
  // error. That message carries the number 512, so it has to change together with kMaxJsonDepth.
  for (const auto& deep :
       {nested(kMaxJsonDepth + 1), nested(100'000), nested(100'000, R"({"a":)", "}"), std::string(100'000, '[')}) {
    auto got = parse_json_bounded(deep);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "parse error: nesting deeper than 512 levels");
  }
  EXPECT_TRUE(parse_json_bounded(nested(3), 3).has_value());
  EXPECT_FALSE(parse_json_bounded(nested(4), 3).has_value());
}

TEST(ParseJsonBounded, ParserErrorsAreValidUtf8) {
  const std::vector<std::string> bad = {
      "<!doctype html><html><body>Not JSON</body></html>",
      "{\"a\": \"\xC3\x28\"}",  // invalid UTF-8 inside a string
      "\xFF\xFE{}",             // invalid bytes outside a string
      "{\"a\": 1",              // cut short
      "",
  };
  // The library may quote the offending bytes in its message, so the error must still be valid
  // UTF-8 when the input was not.
  for (const auto& text : bad) {
    auto got = parse_json_bounded(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_TRUE(got.error().starts_with("[json.exception.parse_error.")) << got.error();
    EXPECT_TRUE(text::valid_utf8(got.error())) << got.error();
  }
}

TEST(ParseJsonBounded, KeepsAnyValueUnchanged) {
  for (const std::string text : {"null", "3", "\"x\"", "[1,\"\xD0\xB0\"]", R"({"news":{"en":[]}})"}) {
    auto got = parse_json_bounded(text);
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, nlohmann::json::parse(text)) << text;
  }
}

}  // namespace
}  // namespace launcher
