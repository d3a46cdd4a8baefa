#include "patcher/manifest.h"

#include <gtest/gtest.h>

#include "support/patcher_fixtures.h"

namespace launcher::patcher {
namespace {

const std::string kSha = std::string(64, 'a');

std::string doc(const std::string& files, const std::string& head = R"("version": "1.2", "base_url": "")") {
  return "{" + head + R"(, "files": [)" + files + "]}";
}

TEST(ParseManifest, ValidForms) {
  const auto m = parse_manifest(doc(R"({"path": "a\\b.dll", "size": 10, "sha256": ")" + kSha +
                                    R"(", "compressed": true, "compressed_size": 4, "url_override": null, "extra": 1},
        {"path": "c", "size": 18446744073709551615, "sha256": "ABC", "compressed_size": null, "url_override": "http://x/c"})",
                                    R"("version": "1.2", "base_url": " http://cdn/ ", "mandatory_update": true, "note": {})"));
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->version, "1.2");
  EXPECT_EQ(m->base_url, " http://cdn/ ");
  EXPECT_TRUE(m->mandatory_update);
  ASSERT_EQ(m->files.size(), 2u);
  EXPECT_EQ(m->files[0], (FileEntry{"a\\b.dll", 10, kSha, true, 4, std::nullopt}));
  EXPECT_EQ(m->files[1], (FileEntry{"c", 18446744073709551615ull, "ABC", false, std::nullopt, "http://x/c"}));
  EXPECT_EQ(download_size(m->files[0]), 4u);
  EXPECT_EQ(download_size(m->files[1]), 18446744073709551615ull);

  const auto empty = parse_manifest(doc(""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->files.empty());
  EXPECT_FALSE(empty->mandatory_update);
}

TEST(ParseManifest, RejectedForms) {
  const std::string entry = R"({"path": "a", "size": 1, "sha256": ")" + kSha + R"("})";
  const std::pair<std::string, std::string> cases[] = {
      {"no base_url", R"({"version": "1", "files": []})"},
      {"no version", R"({"base_url": "", "files": []})"},
      {"no files", R"({"version": "1", "base_url": ""})"},
      {"files not an array", R"({"version": "1", "base_url": "", "files": {}})"},
      {"base_url null", R"({"version": "1", "base_url": null, "files": []})"},
      {"duplicate top-level key", R"({"version": "1", "version": "2", "base_url": "", "files": []})"},
      {"duplicate key in an entry", doc(R"({"path": "a", "path": "b", "size": 1, "sha256": ")" + kSha + R"("})")},
      {"duplicate key in an ignored object", doc("", R"("version": "1", "base_url": "", "x": {"k": 1, "k": 2})")},
      {"negative size", doc(R"({"path": "a", "size": -1, "sha256": ")" + kSha + R"("})")},
      {"fractional size", doc(R"({"path": "a", "size": 1.5, "sha256": ")" + kSha + R"("})")},
      {"size as text", doc(R"({"path": "a", "size": "1", "sha256": ")" + kSha + R"("})")},
      {"size beyond 64 bits", doc(R"({"path": "a", "size": 18446744073709551616, "sha256": ")" + kSha + R"("})")},
      {"compressed as number", doc(R"({"path": "a", "size": 1, "compressed": 1, "sha256": ")" + kSha + R"("})")},
      {"missing sha256", doc(R"({"path": "a", "size": 1})")},
      {"entry not an object", doc(R"("a")")},
      {"mandatory_update as text", doc(entry, R"("version": "1", "base_url": "", "mandatory_update": "yes")")},
      {"not JSON", "{"},
      {"trailing garbage", doc(entry) + "x"},
      {"array document", "[]"},
  };
  for (const auto& [name, text] : cases) {
    const auto r = parse_manifest(text);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_TRUE(r.error().starts_with("Ошибка парсинга манифеста: ")) << name << ": " << r.error();
  }
}

TEST(CheckManifestPaths, FirstBadPathNamesItself) {
  Manifest m;
  m.files = {test::file_entry("ok/a", 1, kSha), test::file_entry("../system/x.dll", 1, kSha), test::file_entry("/abs", 1, kSha)};
  EXPECT_EQ(check_manifest_paths(m).error(),
            "Некорректный путь '../system/x.dll' в манифесте: путь выходит за пределы каталога игры");
  m.files = {test::file_entry("a", 1, kSha), test::file_entry("  ", 1, kSha)};
  EXPECT_EQ(check_manifest_paths(m).error(), "Некорректный путь '  ' в манифесте: путь пустой");
  m.files = {test::file_entry("a\\b", 1, kSha)};
  EXPECT_TRUE(check_manifest_paths(m).has_value());
}

TEST(SerializeManifest, RoundTripsAndKeepsFieldOrder) {
  Manifest m;
  m.version = "2.0";
  m.base_url = "";
  m.mandatory_update = true;
  m.files = {{"a/b.dll", 12, kSha, true, 7, std::nullopt}, {"c d", 0, kSha, false, std::nullopt, "http://x/y"}};
  const auto text = serialize_manifest(m);
  EXPECT_LT(text.find("\"version\""), text.find("\"base_url\""));
  EXPECT_LT(text.find("\"base_url\""), text.find("\"files\""));
  EXPECT_NE(text.find("\n  \"files\": ["), std::string::npos);
  const auto back = parse_manifest(text);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, m);
}

}  // namespace
}  // namespace launcher::patcher
