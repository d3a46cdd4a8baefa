/*
 * These tests cover the record of what was last installed and the use made of it: finding files
 * that a new release no longer lists. dropped_files compares the recorded paths with the next
 * manifest, while save_installed_release and load_installed_release keep the record on disk.
 * installed_record_text fixes the bytes of that file, so that installed_record_reads can tell by
 * comparison alone whether the disk already holds a given record. settled_record builds the record
 * for a manifest, and installed_release_path gives each game folder its own file.
 */
#include "patcher/installed_release.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "support/patcher_fixtures.h"
#include "support/temp_dir.h"

namespace launcher::patcher {
namespace {

// A release of these paths (their content does not matter here).
Manifest release_of(const std::vector<std::string>& paths) {
  Manifest m;
  m.version = "2";
  for (const auto& p : paths) m.files.push_back(test::file_entry(p, 1, std::string(64, 'a')));
  return m;
}

struct DroppedCase {
  const char* name;
  std::vector<std::string> installed;
  std::vector<std::string> next;
  std::vector<std::string> expected;
};

// Paths are compared after cleaning and without regard to letter case, and the result keeps the
// cleaned form in the order of the installed list. Of "a.bin" and "A.BIN" the first spelling is
// returned. Paths that cannot be cleaned are skipped in silence, so an edited record cannot name a
// file outside the folder.
TEST(DroppedFiles, OnlyWhatTheLastInstalledReleaseListedAndTheNextDoesNot) {
  const DroppedCase cases[] = {
      {"nothing installed before: nothing goes", {}, {"a.bin"}, {}},
      {"same release", {"a.bin", "maps/world1.map"}, {"a.bin", "maps/world1.map"}, {}},
      {"a file left out of the release goes", {"a.bin", "maps/world1.map"}, {"a.bin"}, {"maps/world1.map"}},
      {"every file gone", {"a.bin", "b/c.bin"}, {}, {"a.bin", "b/c.bin"}},
      {"a new file is no reason to remove anything", {"a.bin"}, {"a.bin", "new.bin"}, {}},
      {"letter case differs: the same file on a Windows disk stays", {"Maps/World1.map"}, {"maps/world1.map"}, {}},
      {"other separators, same file", {"maps\\world1.map"}, {"maps/world1.map"}, {}},
      {"a listed path is written in its clean form", {"./maps//old.map"}, {}, {"maps/old.map"}},
      {"a path that leaves the folder is never returned", {"../outside.txt", "/etc/passwd", "C:\\x.dll"}, {}, {}},
      {"the folder lock is never returned", {".launcher_update.lock", "a.bin"}, {}, {"a.bin"}},
      {"a path listed twice is returned once", {"a.bin", "A.BIN"}, {}, {"a.bin"}},
      {"a file moved into a folder: the old place goes", {"x.bin"}, {"sub/x.bin"}, {"x.bin"}},
  };
  for (const auto& c : cases) EXPECT_EQ(dropped_files(c.installed, release_of(c.next)), c.expected) << c.name;
}

TEST(InstalledRelease, RoundTripsAndDropsUnsafePaths) {
  launcher::test::TempDir tmp;
  const auto file = tmp.path() / "data" / "installed.json";
  InstalledRelease record{{"a.bin", "maps/world1.map"}, "{\"files\": []}", std::string(64, 'f')};
  ASSERT_TRUE(save_installed_release(file, record));
  EXPECT_EQ(load_installed_release(file), record);

  // The stream is a temporary that is flushed and closed at the end of this statement, so the load
  // below sees the whole text. Bad items are dropped one by one: the climbing path, the number and
  // the absolute path go, "ok.bin" stays, and a manifest that is not text reads as empty.
  std::ofstream(file, std::ios::trunc) << R"({"files": ["ok.bin", "../up.bin", 7, "/abs"], "manifest": 1})";
  const auto read = load_installed_release(file);
  EXPECT_EQ(read.files, std::vector<std::string>{"ok.bin"});
  EXPECT_TRUE(read.manifest.empty());
  std::ofstream(file, std::ios::trunc) << "{broken";
  // Broken JSON gives the same empty record as a file that does not exist; a caller cannot tell
  // the two apart.
  EXPECT_EQ(load_installed_release(file), InstalledRelease{});
  EXPECT_EQ(load_installed_release(tmp.path() / "missing.json"), InstalledRelease{});
}

// The record is written without the JSON library's document tree, byte for
// byte as its dump wrote records before: a record of either writer is then
// recognised by its bytes, without a parse.
TEST(InstalledRelease, RecordTextIsTheJsonLibrarysDump) {
  // The rows reach the escapes for quotes, backslashes and control characters, DEL, text beyond
  // ASCII, bytes that are not UTF-8, and a manifest of over 100,000 characters that ends in
  // characters needing an escape.
  const InstalledRelease cases[] = {
      {},
      {{}, "{\"files\": []}", std::string(64, 'f')},
      {{"a.bin"}, "", ""},
      {{"maps/world 1.map", "data/\"quoted\".bin", "data/back\\slash.bin", "текст/файл.bin"},
       "{\n  \"path\": \"a\\\\b\"\n}\n",
       std::string(64, '0')},
      {{"tab\there.bin"}, std::string("control \x01\x1f and \b\f\r\t end") + "\x7f", "d"},
      {{"bad\xff.bin"}, "broken \xc3 utf-8 \xe2\x82", "x"},
      {{"a.bin", "b.bin"}, std::string(100000, 'q') + "\"" + std::string(7, '\\'), std::string(64, 'e')},
  };
  for (const auto& record : cases) {
    nlohmann::json doc;
    doc["files"] = record.files;
    doc["manifest"] = record.manifest;
    doc["accepted_digest"] = record.accepted_digest;
    // The library's plain object sorts its keys, so the file begins with accepted_digest whatever
    // the order of the assignments above. The indent is one space, and the replace handler writes
    // broken UTF-8 as U+FFFD where the default would throw.
    const std::string library = doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    EXPECT_EQ(installed_record_text(record), library) << library.substr(0, 200);
    // The comparison goes along the same pieces: the text matches, and no
    // text with one byte other, one more or one less.
    launcher::test::TempDir tmp;
    const auto file = tmp.path() / "installed.json";
    // Binary mode keeps Windows from turning each new line into two bytes, which would break a
    // comparison by bytes.
    const auto put = [&](const std::string& text) { std::ofstream(file, std::ios::trunc | std::ios::binary) << text; };
    put(library);
    EXPECT_TRUE(installed_record_reads(file, record)) << library.substr(0, 200);
    // One byte is changed in turn at the start, in the middle and near the end of the text.
    for (const std::size_t at : {std::size_t{0}, library.size() / 2, library.size() - 3}) {
      std::string other = library;
      // An 'x' becomes 'y' and anything else becomes 'x', so the byte really differs whatever
      // stood there.
      other[at] = other[at] == 'x' ? 'y' : 'x';
      put(other);
      EXPECT_FALSE(installed_record_reads(file, record)) << at << ": " << other.substr(0, 200);
    }
    // The file with a blank added and the file without its last byte agree with the record over
    // their common length; the comparison has to look at where both end as well.
    put(library + " ");
    EXPECT_FALSE(installed_record_reads(file, record));
    put(library.substr(0, library.size() - 1));
    EXPECT_FALSE(installed_record_reads(file, record));
  }
}

TEST(InstalledRelease, ARecordReadsAsOnlyItsExactText) {
  launcher::test::TempDir tmp;
  const auto file = tmp.path() / "data" / "installed.json";
  const Manifest release = release_of({"a.bin", "maps/world1.map"});
  const InstalledRelease settled = settled_record(release, serialize_manifest(release));
  EXPECT_EQ(settled.files, (std::vector<std::string>{"a.bin", "maps/world1.map"}));
  EXPECT_EQ(settled.manifest, serialize_manifest(release));
  EXPECT_EQ(settled.accepted_digest, manifest_digest(release));

  EXPECT_FALSE(installed_record_reads(file, settled)) << "no file yet";
  ASSERT_TRUE(save_installed_release(file, settled));
  EXPECT_TRUE(installed_record_reads(file, settled));
  EXPECT_EQ(load_installed_release(file), settled);

  InstalledRelease other = settled;
  other.files.push_back("old.bin");
  EXPECT_FALSE(installed_record_reads(file, other));
  // Starting again from settled leaves one changed field at a time, so each refusal is owed to
  // that field alone.
  other = settled;
  other.accepted_digest = std::string(64, '0');
  EXPECT_FALSE(installed_record_reads(file, other));
  other = settled;
  other.manifest += " ";
  EXPECT_FALSE(installed_record_reads(file, other));

  // The same content in another layout is no match (it is read the long way).
  nlohmann::json doc;
  doc["files"] = settled.files;
  doc["manifest"] = settled.manifest;
  doc["accepted_digest"] = settled.accepted_digest;
  // dump without arguments writes everything on one line: the same values in other bytes. The byte
  // check says no, and a full load still gives the equal record.
  std::ofstream(file, std::ios::trunc | std::ios::binary) << doc.dump();
  EXPECT_FALSE(installed_record_reads(file, settled));
  EXPECT_EQ(load_installed_release(file), settled);
}

// A trailing slash does not make another folder, so both spellings share one record directly
// inside the data folder. The digest depends on content: two manifests built apart agree, and a
// changed file hash gives another digest.
TEST(InstalledRelease, OneRecordPerFolderAndADigestPerManifest) {
  const std::filesystem::path data = "/data";
  EXPECT_EQ(installed_release_path(data, "/games/one"), installed_release_path(data, "/games/one/"));
  EXPECT_NE(installed_release_path(data, "/games/one"), installed_release_path(data, "/games/two"));
  EXPECT_EQ(installed_release_path(data, "/games/one").parent_path(), data);
  const Manifest a = release_of({"a.bin"});
  Manifest b = a;
  b.files[0].sha256 = std::string(64, 'b');
  EXPECT_EQ(manifest_digest(a), manifest_digest(release_of({"a.bin"})));
  EXPECT_NE(manifest_digest(a), manifest_digest(b));
  EXPECT_EQ(manifest_digest(a).size(), 64u);
}

}  // namespace
}  // namespace launcher::patcher
