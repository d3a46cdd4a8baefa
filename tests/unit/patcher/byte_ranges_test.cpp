#include "patcher/delta/byte_ranges.h"

#include <gtest/gtest.h>

namespace launcher::patcher {
namespace {

TEST(PlanRangeRequests, MergesTouchingRangesAndGroups) {
  const struct {
    const char* name;
    std::vector<ByteRange> needed;
    std::size_t per;
    std::vector<std::vector<ByteRange>> want;
  } cases[] = {
      {"none", {}, 4, {}},
      {"touching merge", {{0, 9}, {10, 19}, {30, 39}}, 4, {{{0, 19}, {30, 39}}}},
      {"groups of two", {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}}, 2, {{{0, 0}, {2, 2}}, {{4, 4}, {6, 6}}, {{8, 8}}}},
      {"zero per request is one", {{0, 0}, {5, 5}}, 0, {{{0, 0}}, {{5, 5}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_range_requests(c.needed, c.per), c.want) << c.name;
  const std::vector<ByteRange> two{{0, 99}, {200, 299}};
  EXPECT_EQ(range_header_value(two), "bytes=0-99,200-299");
}

TEST(ParseContentRange, Forms) {
  const struct {
    const char* text;
    std::optional<ContentRange> want;
  } cases[] = {
      {"bytes 0-99/1000", ContentRange{{0, 99}, 1000}},
      {"  Bytes 5-5/*", ContentRange{{5, 5}, std::nullopt}},
      {"bytes 10-9/100", std::nullopt},
      {"bytes 0-100/100", std::nullopt},
      {"bytes -5/100", std::nullopt},
      {"items 0-1/2", std::nullopt},
      {"bytes 0-1", std::nullopt},
      {"bytes 0-99999999999999999999999/1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_range(c.text), c.want) << c.text;
}

TEST(ByterangesBoundary, Forms) {
  const struct {
    const char* type;
    std::optional<std::string> want;
  } cases[] = {
      {"multipart/byteranges; boundary=00000000000000000001", "00000000000000000001"},
      {"Multipart/ByteRanges;charset=x; BOUNDARY=\"a b\"", "a b"},
      {"multipart/byteranges", std::nullopt},
      {"application/octet-stream", std::nullopt},
      {"multipart/mixed; boundary=x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(byteranges_boundary(c.type), c.want) << c.type;
}

struct Collected {
  std::vector<ContentRange> parts;
  std::string data;
};

// Feeds `body` in pieces of `piece` bytes; returns the first error.
std::optional<std::string> read_multipart(const std::string& body, std::size_t piece, Collected& got, bool& finished,
                                          std::size_t max_parts = 100, std::uint64_t max_bytes = 1u << 20) {
  ByteRangesReader reader(
      "XYZ",
      [&](const ContentRange& cr) -> std::optional<std::string> {
        got.parts.push_back(cr);
        return std::nullopt;
      },
      [&](std::span<const std::byte> d) -> std::optional<std::string> {
        got.data.append(reinterpret_cast<const char*>(d.data()), d.size());
        return std::nullopt;
      },
      max_parts, max_bytes);
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const auto n = std::min(piece, body.size() - at);
    if (auto err = reader.feed(std::as_bytes(std::span<const char>(body.data() + at, n)))) return err;
  }
  finished = reader.finished();
  return std::nullopt;
}

TEST(ByteRangesReader, ReadsPartsInAnyPieces) {
  const std::string body =
      "\r\n--XYZ\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-3/20\r\n\r\nab\r\n"
      "\r\n--XYZ\r\ncontent-range: bytes 10-12/20\r\n\r\n--X\r\n--XYZ--\r\n";
  for (std::size_t piece : {1u, 3u, 1000u}) {
    Collected got;
    bool finished = false;
    const auto err = read_multipart(body, piece, got, finished);
    ASSERT_FALSE(err) << *err;
    EXPECT_TRUE(finished) << piece;
    EXPECT_EQ(got.parts, (std::vector<ContentRange>{{{0, 3}, 20}, {{10, 12}, 20}})) << piece;
    EXPECT_EQ(got.data, "ab\r\n--X") << piece;
  }
}

TEST(ByteRangesReader, RefusesBrokenBodies) {
  const struct {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"no content range", "--XYZ\r\nContent-Type: a\r\n\r\nab", "часть ответа без Content-Range"},
      {"bad content range", "--XYZ\r\nContent-Range: bytes 3-1/9\r\n\r\n",
       "некорректный Content-Range части: Content-Range: bytes 3-1/9"},
      {"garbage between parts", "--XYZ\r\nContent-Range: bytes 0-0/9\r\n\r\nax--XYZ--",
       "лишние данные между частями ответа"},
      {"bad delimiter end", "--XYZab", "некорректный разделитель частей ответа"},
      {"endless header", "--XYZ\r\n" + std::string(20000, 'h'), "слишком длинный заголовок части ответа"},
  };
  for (const auto& c : cases) {
    Collected got;
    bool finished = false;
    const auto err = read_multipart(c.body, 5, got, finished);
    ASSERT_TRUE(err.has_value()) << c.name;
    EXPECT_EQ(*err, c.error) << c.name;
  }
  // A body that stops early is not finished.
  Collected got;
  bool finished = true;
  EXPECT_FALSE(read_multipart("--XYZ\r\nContent-Range: bytes 0-9/10\r\n\r\nabc", 4, got, finished));
  EXPECT_FALSE(finished);
}

TEST(RangeAnswerLimits, RangesPlusRoomForTheirHeaders) {
  const std::vector<ByteRange> one{{100, 199}};
  const std::vector<ByteRange> three{{0, 99}, {1000, 1999}, {5000, 5000}};
  EXPECT_EQ(range_answer_limits(one).single_part, 100u);  // one range: not a byte more
  EXPECT_EQ(range_answer_limits(one).multipart, 100u + 1024 + 4096);
  EXPECT_EQ(range_answer_limits(one).parts, 1u);
  // Joined into one part, three ranges may bring the small gaps between them.
  EXPECT_EQ(range_answer_limits(three).single_part, 1101u + 2 * 1024);
  EXPECT_EQ(range_answer_limits(three).multipart, 1101u + 3 * 1024 + 4096);
  EXPECT_EQ(range_answer_limits(three).parts, 3u);
}

// Bodies that go on past what was asked for stop as soon as that shows.
TEST(ByteRangesReader, StopsAtTheLimitsOfTheRequest) {
  const std::string part = "\r\n--XYZ\r\nContent-Range: bytes 0-3/20\r\n\r\nabcd";
  const std::string closing = "\r\n--XYZ--";
  std::string repeated;
  for (int i = 0; i < 3; ++i) repeated += part;
  auto too_long = [](std::size_t limit) {
    return "ответ на запрос диапазонов длиннее " + std::to_string(limit) + " байт";
  };
  const struct {
    const char* name;
    std::string body;
    std::size_t parts;
    std::uint64_t bytes;
    std::optional<std::string> error;
  } cases[] = {
      {"as asked", part + part + closing + "\r\n", 2, 200, std::nullopt},
      {"exactly at the byte limit", part + closing, 1, part.size() + closing.size(), std::nullopt},
      {"one byte past it", part + closing + "\r", 1, part.size() + closing.size(),
       too_long(part.size() + closing.size())},
      {"a part more than asked for", repeated + closing, 2, 10000,
       "в ответе больше частей, чем запрошено диапазонов (2)"},
      {"a part longer than what is left", part, 1, part.size() - 1, too_long(part.size() - 1)},
      {"endless line breaks before the first part", std::string(300, '\n') + part, 1, 200, too_long(200)},
      {"an epilogue within the allowance", part + closing + std::string(1024, '\n'), 1, 1u << 20, std::nullopt},
      {"an epilogue past it", part + closing + std::string(1025, '\n'), 1, 1u << 20,
       "лишние данные после конца ответа"},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {1u, 7u, 100000u}) {
      Collected got;
      bool finished = false;
      const auto err = read_multipart(c.body, piece, got, finished, c.parts, c.bytes);
      EXPECT_EQ(err, c.error) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace launcher::patcher
