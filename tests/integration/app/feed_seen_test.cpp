// "feed_seen.json" in the per-user folder: what is stored and what is read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/feeds.h"
#include "core/settings.h"
#include "support/temp_dir.h"

namespace launcher::app {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class FeedSeen : public ::testing::Test {
 protected:
  // The path is spelled out here instead of taken from feed_seen_path(), so a change of folder or
  // file name shows up as a failed test.
  fs::path file() const { return dir.path() / "roaming" / "OrvaneLauncher" / "feed_seen.json"; }
  // The folder is created first, because an output stream does not create missing directories.
  // Binary mode keeps the bytes as given, and the temporary stream closes at the end of its
  // statement, so a load that follows reads the full text.
  void put(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }

  // Must stay above the two environment members: members are built in declaration order, and both
  // initializers call dir.path().
  test::TempDir dir;
  test::ScopedEnv roaming{"APPDATA", (dir.path() / "roaming").string()};
  test::ScopedEnv local{"LOCALAPPDATA", (dir.path() / "local").string()};
};

const json kEmpty = {{"changelog", json::object()}, {"news", json::object()}};

TEST_F(FeedSeen, SaveKeepsOnlySetEntriesAndReadsBack) {
  ASSERT_EQ(feed_seen_path(), file());
  // One value of each kind: 1, "x" and true count as set and are all stored as 1, while 0, the
  // empty string and the fraction 1.5 are dropped.
  const json payload = {
      {"news", {{"n:id:1", 1}, {"n:id:2", 0}, {"n:id:3", ""}, {"n:id:4", "x"}, {"n:id:5", true}, {"n:id:6", 1.5}}}};
  ASSERT_TRUE(save_feed_seen(payload).has_value());
  // Compares the exact text: two-space indent, no newline at the end, and an empty "changelog"
  // although the payload has none.
  EXPECT_EQ(
      test::slurp(file()),
      "{\n  \"changelog\": {},\n  \"news\": {\n    \"n:id:1\": 1,\n    \"n:id:4\": 1,\n    \"n:id:5\": 1\n  }\n}");
  EXPECT_EQ(load_feed_seen(),
            (json{{"changelog", json::object()}, {"news", {{"n:id:1", 1}, {"n:id:4", 1}, {"n:id:5", 1}}}}));

  // The whole record is rewritten each time.
  ASSERT_TRUE(save_feed_seen({{"changelog", {{"c:h:0a1b2c3d", 1}}}}).has_value());
  EXPECT_EQ(load_feed_seen(), (json{{"changelog", {{"c:h:0a1b2c3d", 1}}}, {"news", json::object()}}));
  // A single directory entry means that saving twice left no helper file beside the record.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(FeedSeen, PayloadThatIsNotAnObjectStoresTwoEmptyMaps) {
  for (const json& payload : {json::parse(R"([{"news": {"n:id:1": 1}}])"), json("news"), json(nullptr), json(7)}) {
    ASSERT_TRUE(save_feed_seen(payload).has_value()) << payload.dump();
    EXPECT_EQ(json::parse(test::slurp(file())), kEmpty) << payload.dump();
  }
}

TEST_F(FeedSeen, BrokenFilesLoadAsNothingSeen) {
  EXPECT_EQ(load_feed_seen(), kEmpty);  // missing

  // Each section is judged on its own: the array under "news" becomes an empty map, while
  // "changelog" keeps c:id:7 and loses only the zero entry.
  put(R"({"news": ["n:id:1", "n:id:2"], "changelog": {"c:id:7": 1, "c:id:8": 0}})");
  EXPECT_EQ(load_feed_seen(), (json{{"changelog", {{"c:id:7", 1}}}, {"news", json::object()}}));

  for (const std::string& text :
       std::vector<std::string>{"not json", "[1, 2]", "", "{\"news\": {\"n:id:\xC3\x28\": 1}}",
                                std::string(100'000, '[') + std::string(100'000, ']')}) {
    // The fourth text is JSON around an invalid UTF-8 sequence, and the last one nests 100,000
    // arrays, so the load must survive great depth as well as bad syntax.
    put(text);
    EXPECT_EQ(load_feed_seen(), kEmpty) << text.substr(0, 40);
  }
}

TEST(FeedSeenPath, SaveFailsWithoutAFolder) {
  {
    // With all three variables unset there is no base folder: loading still answers with two empty
    // maps, while saving has to report an error.
    test::ScopedEnv a("APPDATA", std::nullopt), home("HOME", std::nullopt), xc("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(load_feed_seen(), kEmpty);
    auto saved = save_feed_seen({{"news", {{"n:id:1", 1}}}});
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Не удалось определить путь для feed_seen.json");
  }
  test::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";  // the base folder is a file
  test::ScopedEnv a("APPDATA", (dir.path() / "file").string());
  auto saved = save_feed_seen({{"news", {{"n:id:1", 1}}}});
  ASSERT_FALSE(saved.has_value());
  // The reason depends on the system, so only its presence is checked.
  EXPECT_FALSE(saved.error().empty());
}

}  // namespace
}  // namespace launcher::app
