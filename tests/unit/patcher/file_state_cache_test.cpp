/*
 * These tests hold the cache of file states to its exact text form, its rules for reading and its
 * lookup. serialize is compared with literal text and with the JSON library's writer, and its
 * output is fed back to parse. parse is then given edited, repeated and odd input, and either a
 * full set of records or a refusal is expected. The later tests cover pruning by age, matching a
 * file against its record, and the load and save functions that wrap the text in a file. Each test
 * builds its own cache, and the one that uses the disk works in a temporary folder.
 */
#include "patcher/file_state_cache.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "support/json_samples.h"
#include "support/patcher_fixtures.h"

namespace launcher::patcher {
namespace {

// The key holds one backslash, which JSON doubles and the C++ literal doubles again, hence the
// four in the expected text. The text ends at the closing brace with no new line, and an empty
// cache still writes its "entries" object.
TEST(FileStateCache, SerializesInFieldOrderAndRoundTrips) {
  FileStateCache c;
  c.entries["a\\b.dll"] = {10, 1700000000, std::string(64, 'f'), 1700000100};
  const auto text = c.serialize();
  EXPECT_EQ(
      text,
      "{\n  \"entries\": {\n    \"a\\\\b.dll\": {\n      \"size\": 10,\n      \"modified_unix_sec\": 1700000000,\n"
      "      \"sha256\": \"" +
          std::string(64, 'f') + "\",\n      \"last_seen_unix_sec\": 1700000100\n    }\n  }\n}");
  const auto back = FileStateCache::parse(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->entries, c.entries);
  EXPECT_EQ(FileStateCache{}.serialize(), "{\n  \"entries\": {}\n}");
}

TEST(FileStateCache, ManyRecordsWithAwkwardKeysSerializeLikeTheJsonWriter) {
  FileStateCache c;
  const std::string keys[] = {"plain.dll", "quote\"d",     "back\\slash",  "Миры/Лес 1.map", "tab\tname",
                              "ctl\x01",   "ends\b\f\n\r", "unit\x1f sep", "del\x7f",        "/\u00e9\u20ac\U0001F600"};
  // The counter makes the numbers of a record differ from one another and from those of other
  // records: the third key gets 3, 30 and 300. Two numbers written in each other's place would
  // therefore show in the comparison.
  std::uint64_t n = 1;
  for (const auto& k : keys) {
    c.entries[k] = {n, n * 10, std::string(64, 'a'), n * 100};
    ++n;
  }
  for (int i = 0; i < 2000; ++i) c.entries["data/f" + std::to_string(i)] = {7, 8, std::string(64, 'b'), 9};
  const auto text = c.serialize();

  // The same document through the JSON library's own two-space writer.
  nlohmann::ordered_json entries = nlohmann::ordered_json::object();
  // ordered_json keeps the order of insertion, so this walk over the unchanged map sets the order
  // of the keys in the reference text. The byte comparison below holds only while serialize writes
  // records in the map's own iteration order.
  for (const auto& [k, s] : c.entries)
    entries[k] = {{"size", s.size},
                  {"modified_unix_sec", s.modified_unix_sec},
                  {"sha256", s.sha256},
                  {"last_seen_unix_sec", s.last_seen_unix_sec}};
  nlohmann::ordered_json doc;
  doc["entries"] = entries;
  EXPECT_EQ(text, doc.dump(2));

  const auto back = FileStateCache::parse(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->entries, c.entries);
}

// The name speaks of the fields of a record: a document without "entries" is accepted as an empty
// cache, while a record that lacks one of its four fields makes the whole parse fail.
TEST(FileStateCache, ParseRequiresEveryField) {
  const std::pair<std::string, bool> cases[] = {
      {"{}", true},
      {R"({"entries": {}})", true},
      {R"({"entries": {"a": {"size": 1, "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3}}})", true},
      {R"({"entries": {"a": {"size": 1, "modified_unix_sec": 2, "sha256": "x"}}})", false},
      {R"({"entries": {"a": {"size": -1, "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3}}})", false},
      {R"({"entries": {"a": {"size": 1, "modified_unix_sec": 2, "sha256": 5, "last_seen_unix_sec": 3}}})", false},
      {R"({"entries": []})", false},
      {"not json", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(FileStateCache::parse(text).has_value(), ok) << text;
}

// The reader gives what a document-tree read gives: unknown keys skipped with
// all they hold, a key given twice counts with its last value, one unusable
// record spoils the file.
TEST(FileStateCache, ParseKeepsLastValuesAndSkipsUnknownKeys) {
  const std::string rec = R"({"size": 1, "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3})";
  // The same record as rec, in parsed form; the two must be changed together, since most rows
  // paste rec in and expect good.
  const CachedFileState good{1, 2, "x", 3};
  using Entries = std::unordered_map<std::string, CachedFileState>;
  // The last value decides in both directions: a text "size" followed by 1 is accepted, and 1
  // followed by a text is refused. A second "entries" object replaces the first instead of merging
  // with it, so {"a"} then {"b"} leaves only "b". A size of -0 is refused here, although the
  // manifest reader takes it as zero.
  const std::pair<std::string, std::optional<Entries>> cases[] = {
      {R"({"entries": {"a": )" + rec +
           R"(, "b": {"size": 4, "modified_unix_sec": 5, "sha256": "y", )"
           R"("last_seen_unix_sec": 6, "extra": [1, {"size": "q"}]}}, "other": {"entries": 5}})",
       Entries{{"a", good}, {"b", {4, 5, "y", 6}}}},
      {R"({"entries": {"a": {"size": "x", "size": 1, "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3}}})",
       Entries{{"a", good}}},
      {R"({"entries": {"a": {"size": 1, "size": "x", "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3}}})",
       std::nullopt},
      {R"({"entries": {"a": 5, "a": )" + rec + "}}", Entries{{"a", good}}},
      {R"({"entries": {"a": )" + rec + R"(, "a": 5}})", std::nullopt},
      {R"({"entries": {"a": )" + rec +
           R"(, "a": {"size": 9, "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3}}})",
       Entries{{"a", {9, 2, "x", 3}}}},
      {R"({"entries": 5, "entries": {"a": )" + rec + "}}", Entries{{"a", good}}},
      {R"({"entries": {"a": )" + rec + R"(}, "entries": {"b": )" + rec + "}}", Entries{{"b", good}}},
      {R"({"entries": {"a": )" + rec + R"(}, "entries": null})", std::nullopt},
      {R"({"entries": {"a": {"size": -0, "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3}}})",
       std::nullopt},
      {R"({"entries": {"a": {"size": 1.0, "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3}}})",
       std::nullopt},
      {R"({"entries": {"a": {"size": 1, "modified_unix_sec": {}, "sha256": "x", "last_seen_unix_sec": 3}}})",
       std::nullopt},
      {R"({"entries": {"a": {"size": 1, "modified_unix_sec": 2, "sha256": null, "last_seen_unix_sec": 3}}})",
       std::nullopt},
      {R"({"entries": {"a": )" + rec + "}} x", std::nullopt},
      {"[]", std::nullopt},
      {"5", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    const auto got = FileStateCache::parse(text);
    // This has to stop the test on a mismatch, because the next line reads got->entries whenever
    // records are expected.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    if (want) { EXPECT_EQ(got->entries, *want) << text; }
  }
}

// The file as written, and texts that differ from that layout in any way,
// read as the JSON library reads them.
TEST(FileStateCache, TextsCloseToTheWrittenLayoutReadAsJson) {
  FileStateCache c;
  c.entries["a"] = {1, 2, "x", 3};
  const std::string written = c.serialize();
  // Swaps the first occurrence of a piece of the written text. If the piece is not there, the
  // check names it and replace then throws out_of_range, so a change of layout in serialize cannot
  // turn a row into a test of the unedited text.
  const auto edit = [&](std::string_view from, std::string_view to) {
    std::string t = written;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  using Entries = std::unordered_map<std::string, CachedFileState>;
  // The two size rows stand on either side of the 64-bit limit: 18446744073709551615 is read in
  // full, and one more refuses the text instead of wrapping to 0.
  const struct {
    const char* name;
    std::string text;
    std::optional<Entries> want;
  } cases[] = {
      {"as written", written, Entries{{"a", {1, 2, "x", 3}}}},
      {"a new line at the end", written + "\n", Entries{{"a", {1, 2, "x", 3}}}},
      {"other spacing", edit("\"size\": 1", "\"size\":1"), Entries{{"a", {1, 2, "x", 3}}}},
      {"an escaped key", edit("\"a\"", R"("q\"\u0041")"), Entries{{"q\"A", {1, 2, "x", 3}}}},
      {"a key given twice",
       edit("\n  }\n}", ",\n    \"a\": {\n      \"size\": 9,\n      \"modified_unix_sec\": 2,\n"
                        "      \"sha256\": \"x\",\n      \"last_seen_unix_sec\": 3\n    }\n  }\n}"),
       Entries{{"a", {9, 2, "x", 3}}}},
      {"a zero", edit("\"size\": 1", "\"size\": 0"), Entries{{"a", {0, 2, "x", 3}}}},
      {"the largest size", edit("\"size\": 1", "\"size\": 18446744073709551615"),
       Entries{{"a", {18446744073709551615ull, 2, "x", 3}}}},
      {"a size beyond 64 bits", edit("\"size\": 1", "\"size\": 18446744073709551616"), std::nullopt},
      {"a leading zero", edit("\"size\": 1", "\"size\": 01"), std::nullopt},
      {"a negative size", edit("\"size\": 1", "\"size\": -1"), std::nullopt},
      {"a control character in a key", edit("\"a\"", "\"a\x01\""), std::nullopt},
      {"broken UTF-8 in a key", edit("\"a\"", "\"a\xff\""), std::nullopt},
      {"a surrogate in UTF-8", edit("\"a\"", "\"\xed\xa0\x80\""), std::nullopt},
      {"a field missing", edit(",\n      \"sha256\": \"x\"", ""), std::nullopt},
      {"cut short", written.substr(0, written.size() - 1), std::nullopt},
      {"something after the end", written + "x", std::nullopt},
  };
  for (const auto& row : cases) {
    const auto got = FileStateCache::parse(row.text);
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.name;
    if (row.want) { EXPECT_EQ(got->entries, *row.want) << row.name; }
  }
}

// Whatever the JSON library reads, the cache reader reads (and the other way
// round), wherever the value stands; a refused text gives the library's own
// error text.
TEST(FileStateCache, ReadsWhatTheJsonLibraryReads) {
  // The record's closing brace is left off so that a row can add a further key to it; each use has
  // to supply that brace itself.
  const std::string rec = R"({"size": 1, "modified_unix_sec": 2, "sha256": "x", "last_seen_unix_sec": 3)";
  for (const auto& value : launcher::test::json_edge_values()) {
    // The value stands in turn beside "entries", inside an unknown key of a record, in a document
    // that starts with a byte-order mark, and after a finished document.
    const std::string texts[] = {
        R"({"x": )" + value + R"(, "entries": {"a": )" + rec + "}}}",
        R"({"entries": {"a": )" + rec + R"(, "note": [)" + value + "]}}}",
        "\xEF\xBB\xBF"
        R"({"entries": {}, "x": )" +
            value + "}",                // after a byte-order mark
        R"({"entries": {}} )" + value,  // after the document
    };
    for (const auto& text : texts) {
      const auto got = FileStateCache::parse(text);
      try {
        // parse throws on text it refuses, so control reaches the catch block exactly when the
        // library says no; there the cache reader must have refused too, with the same words.
        [[maybe_unused]] const auto library = nlohmann::json::parse(text);
        // The streamed part of a gtest check is evaluated only when the check fails, so error() is
        // not called on a result that holds a value.
        EXPECT_TRUE(got.has_value()) << text << ": " << got.error();
      } catch (const nlohmann::json::exception& e) {
        ASSERT_FALSE(got.has_value()) << text;
        EXPECT_EQ(got.error(), e.what()) << text;
      }
    }
  }
}

// The limit itself is inclusive: a record whose age equals kCacheMaxAgeSec stays. The record dated
// 1000 seconds ahead guards against unsigned wrap, since now minus a later time would be a huge
// number and look like a very old record.
TEST(FileStateCache, PruneDropsRecordsOlderThanSixtyDays) {
  const std::uint64_t now = 1'800'000'000;
  FileStateCache c;
  c.entries["old"] = {1, 1, "x", now - 61 * 86400};
  c.entries["edge"] = {1, 1, "x", now - kCacheMaxAgeSec};
  c.entries["recent"] = {1, 1, "x", now - 59 * 86400};
  c.entries["future"] = {1, 1, "x", now + 1000};
  c.prune(now);
  EXPECT_FALSE(c.entries.contains("old"));
  EXPECT_TRUE(c.entries.contains("edge"));
  EXPECT_TRUE(c.entries.contains("recent"));
  EXPECT_TRUE(c.entries.contains("future"));
}

// One argument differs from the record in each refused call: size, modification time, letter case
// of the digest, letter case of the key. The last-seen time takes no part in the match.
TEST(FileStateCache, VouchesOnlyForExactMatch) {
  FileStateCache c;
  c.entries["a"] = {5, 100, "abc", 1};
  EXPECT_TRUE(c.vouches_for("a", 5, 100, "abc"));
  EXPECT_FALSE(c.vouches_for("a", 6, 100, "abc"));
  EXPECT_FALSE(c.vouches_for("a", 5, 101, "abc"));
  EXPECT_FALSE(c.vouches_for("a", 5, 100, "ABC"));
  EXPECT_FALSE(c.vouches_for("A", 5, 100, "abc"));
}

// Loading has no failure result: a file that does not exist and one cut off in the middle both
// give an empty cache. Saving does report failure, and it has to create the two folders of the
// target path first.
TEST(FileStateCache, LoadFallsBackToEmptyAndSaveCreatesFolders) {
  test::TempDir tmp;
  EXPECT_TRUE(load_file_state_cache(tmp.path() / "missing.json").entries.empty());
  test::write_file(tmp.path() / "broken.json", "{\"entries\": ");
  EXPECT_TRUE(load_file_state_cache(tmp.path() / "broken.json").entries.empty());

  FileStateCache c;
  c.entries["x"] = {1, 2, "d", 3};
  const auto path = tmp.path() / "deep" / "OrvaneLauncher" / "file_state_cache.json";
  ASSERT_TRUE(save_file_state_cache(c, path).has_value());
  EXPECT_EQ(load_file_state_cache(path).entries, c.entries);
}

}  // namespace
}  // namespace launcher::patcher
