// Publishing a release and checking it back, from a folder and over HTTP.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/file_url.h"
#include "patcher/delta/chunk_scan.h"
#include "patcher/delta/chunk_tree.h"
#include "patcher/manifest.h"
#include "publish/release_keys.h"
#include "publish/release_publish.h"
#include "publish/release_verify.h"
#include "support/published_release.h"
#include "support/patcher_fixtures.h"
#include "support/test_server.h"

namespace launcher::patcher {
using namespace launcher::publish;
namespace {
namespace fs = std::filesystem;

// Gives each test its own temporary client folder with four files that take different paths
// through publishing: one that compresses well, random bytes that do not, an empty one and one
// already named .zst. The key lives as long as the test, so repeated publish() calls sign with the
// same key into the same release folder.
class Release : public ::testing::Test {
 protected:
  void SetUp() override {
    game = tmp.path() / "client";
    out = tmp.path() / "release";
    // 100004 bytes in all; later tests rely on this size, both for the index threshold and for a
    // forged copy of equal length.
    test::write_file(game / "system" / "engine.dll", std::string(100000, 'e') + "tail");
    test::write_file(game / "maps" / "My World.map", test::random_bytes(20000, 1));  // does not compress
    test::write_file(game / "readme.txt", "");
    test::write_file(game / "textures" / "skin.zst", std::string(5000, 's'));  // already a .zst name
  }
  // Reads `game` and `out` at the time of the call, so a test can change either one first. A
  // threshold of 0 turns chunk indexes off.
  std::expected<PublishSummary, std::string> publish(bool compress = true,
                                                     std::uint64_t chunk_index_min_size = kChunkIndexMinFileSize) {
    PublishOptions o;
    o.game_dir = game;
    o.out_dir = out;
    o.version = "1.0.5";
    o.compress = compress;
    o.chunk_index_min_size = chunk_index_min_size;
    return publish_release(o, key);
  }

  test::TempDir tmp;
  fs::path game, out;
  SigningKey key = generate_signing_key();
  net::HttpClient http;
};

TEST_F(Release, PublishThenVerifyFromFolderAndOverHttp) {
  auto s = publish();
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_EQ(s->manifest.files.size(), 4u);
  const auto& f = s->manifest.files;
  EXPECT_EQ(f[0].path, "maps/My World.map");
  EXPECT_FALSE(f[0].compressed);
  EXPECT_FALSE(fs::exists(launcher::test::published_file(out, "maps/My World.map.zst")));
  EXPECT_EQ(f[2].path, "system/engine.dll");
  EXPECT_TRUE(f[2].compressed);
  EXPECT_EQ(f[2].compressed_size, fs::file_size(launcher::test::published_file(out, "system/engine.dll.zst")));
  EXPECT_EQ(f[2].sha256, test::sha256_hex(std::string(100000, 'e') + "tail"));
  EXPECT_FALSE(f[3].compressed);  // textures/skin.zst keeps no copy of itself
  EXPECT_TRUE(fs::exists(out / "health"));

  const auto pub = public_key_hex(key);
  auto local = verify_release(out.string(), pub, http);
  ASSERT_TRUE(local.has_value()) << local.error();
  EXPECT_TRUE(local->signature_checked);
  EXPECT_TRUE(local->problems.empty()) << local->problems.front();

  launcher::test::TestServer server;
  ASSERT_TRUE(server.http().set_mount_point("/", out.string()));
  server.start();
  const net::HttpClient client;  // gone before the server stops: no idle connection to wait out
  auto remote = verify_release(server.base_url(), pub, client);
  ASSERT_TRUE(remote.has_value()) << remote.error();
  EXPECT_TRUE(remote->problems.empty()) << remote->problems.front();
}

TEST_F(Release, TamperedReleasesAreDetected) {
  ASSERT_TRUE(publish().has_value());
  const auto pub = public_key_hex(key);
  const auto g = out / launcher::test::live_files_folder(out);
  // A file changed with its length kept, a missing copy, a copy of other data.
  auto dll = test::read_file(g / "maps" / "My World.map");
  dll[10] ^= 1;
  test::write_file(g / "maps" / "My World.map", dll);
  fs::remove(g / "system" / "engine.dll.zst");
  auto r = verify_release(out.string(), pub, http);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->problems.size(), 2u);
  EXPECT_EQ(r->problems[0], "maps/My World.map: SHA-256 не совпадает с манифестом");
  EXPECT_TRUE(r->problems[1].starts_with("system/engine.dll.zst: не удалось получить")) << r->problems[1];

  test::write_file(g / "system" / "engine.dll.zst", test::zstd_compress(std::string(100004, 'e')));
  r = verify_release(out.string(), pub, http);
  ASSERT_TRUE(r.has_value());
  EXPECT_NE(std::find_if(r->problems.begin(), r->problems.end(),
                         [](const std::string& p) { return p.starts_with("system/engine.dll.zst: "); }),
            r->problems.end());

  // The manifest itself changed after signing.
  auto m = test::read_file(out / "game" / "manifest.json");
  test::write_file(out / "game" / "manifest.json", m + " ");
  const auto bad = verify_release(out.string(), pub, http);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.");
  // Another key.
  test::write_file(out / "game" / "manifest.json", m);
  EXPECT_FALSE(verify_release(out.string(), public_key_hex(generate_signing_key()), http).has_value());
}

TEST_F(Release, LargeFilesGetAChunkTreeBesideTheIndexThatOlderLaunchersRead) {
  auto s = publish(true, 50000);
  ASSERT_TRUE(s.has_value()) << s.error();
  const auto g = out / launcher::test::live_files_folder(out);
  const auto& f = s->manifest.files;
  for (const auto& e : f) EXPECT_EQ(e.chunk_tree_sha256.has_value(), e.path == "system/engine.dll") << e.path;
  const auto tree = test::read_file(g / "system" / "engine.dll.chunktree");
  EXPECT_EQ(f[2].chunk_tree_sha256, test::sha256_hex(tree));
  const auto built = tree_file(game / "system" / "engine.dll");
  ASSERT_TRUE(built.has_value()) << built.error();
  const auto parsed = parse_chunk_tree(tree, f[2].size);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, built->tree);
  EXPECT_EQ(test::read_file(g / "system" / "engine.dll.chunktree.leaves"), serialize_leaves(built->leaves));

  // A launcher that knows no trees reads the signed manifest as it always
  // did: its rules pass over keys they do not know, so the manifest reads as
  // the same one without the tree digests, and the index it takes is where
  // it always was, in the format it reads.
  const auto text = test::read_file(out / "game" / "manifest.json");
  auto doc = nlohmann::ordered_json::parse(text);
  for (auto& e : doc["files"]) e.erase("chunk_tree_sha256");
  auto with = parse_manifest(text);
  auto without = parse_manifest(doc.dump(2) + "\n");
  ASSERT_TRUE(with.has_value()) << with.error();
  ASSERT_TRUE(without.has_value()) << without.error();
  for (auto& e : with->files) e.chunk_tree_sha256.reset();
  EXPECT_EQ(*with, *without);
  const auto index = test::read_file(g / "system" / "engine.dll.chunks");
  EXPECT_EQ(without->files[2].chunk_index_sha256, test::sha256_hex(index));
  const auto old_index = parse_chunk_index(index, f[2].size);
  ASSERT_TRUE(old_index.has_value()) << old_index.error();
  EXPECT_EQ(*old_index, *index_file(game / "system" / "engine.dll"));

  // The release check: a tree other than the signed one, leaves cut short.
  const auto pub = public_key_hex(key);
  auto r = verify_release(out.string(), pub, http);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->problems.empty()) << r->problems.front();
  test::write_file(g / "system" / "engine.dll.chunktree", tree + "x");
  const auto leaves = test::read_file(g / "system" / "engine.dll.chunktree.leaves");
  test::write_file(g / "system" / "engine.dll.chunktree.leaves", leaves.substr(1));
  r = verify_release(out.string(), pub, http);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->problems, (std::vector<std::string>{"system/engine.dll.chunktree: SHA-256 не совпадает с манифестом",
                                                   "system/engine.dll.chunktree.leaves: неполная запись блока"}));

  // Published again without trees: the tree files go, the manifest names none.
  PublishOptions o;
  o.game_dir = game;
  o.out_dir = out;
  o.version = "1.0.6";
  o.chunk_index_min_size = 50000;
  o.chunk_tree = false;
  ASSERT_TRUE(publish_release(o, key).has_value());
  const auto g2 = out / launcher::test::live_files_folder(out);
  EXPECT_FALSE(fs::exists(g2 / "system" / "engine.dll.chunktree"));
  EXPECT_FALSE(fs::exists(g2 / "system" / "engine.dll.chunktree.leaves"));
  EXPECT_TRUE(fs::exists(g2 / "system" / "engine.dll.chunks"));
  EXPECT_EQ(test::read_file(out / "game" / "manifest.json").find("chunk_tree_sha256"), std::string::npos);
}

TEST_F(Release, LargeFilesGetASignedChunkIndex) {
  auto s = publish(true, 50000);
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->indexed_files, 1u);
  const auto& f = s->manifest.files;
  const auto g = out / launcher::test::live_files_folder(out);
  // Only system/engine.dll reaches the threshold.
  for (const auto& e : f) EXPECT_EQ(e.chunk_index_sha256.has_value(), e.path == "system/engine.dll") << e.path;
  const auto index = test::read_file(g / "system" / "engine.dll.chunks");
  EXPECT_EQ(f[2].chunk_index_sha256, test::sha256_hex(index));
  const auto parsed = parse_chunk_index(index, f[2].size);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, *index_file(game / "system" / "engine.dll"));
  EXPECT_FALSE(fs::exists(g / "maps" / "My World.map.chunks"));
  const auto pub = public_key_hex(key);
  auto r = verify_release(out.string(), pub, http);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->problems.empty()) << r->problems.front();

  // Another index in its place, then none.
  test::write_file(g / "system" / "engine.dll.chunks", index + "x");
  r = verify_release(out.string(), pub, http);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->problems, std::vector<std::string>{"system/engine.dll.chunks: SHA-256 не совпадает с манифестом"});
  fs::remove(g / "system" / "engine.dll.chunks");
  r = verify_release(out.string(), pub, http);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->problems.size(), 1u);
  EXPECT_TRUE(r->problems[0].starts_with("system/engine.dll.chunks: не удалось получить")) << r->problems[0];

  // Published again without indexes: the old index goes, the manifest names none.
  test::write_file(g / "system" / "engine.dll.chunks", index);
  s = publish(true, 0);
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_FALSE(fs::exists(launcher::test::published_file(out, "system/engine.dll.chunks")));
  EXPECT_EQ(test::read_file(out / "game" / "manifest.json").find("chunk_index_sha256"), std::string::npos);
}

// A new release goes beside the live one: the old release's files stay as
// they were (a client holding the old manifest still gets them), unchanged
// files are shared, and --keep removes what no kept release needs.
TEST_F(Release, EachReleaseLivesBesideTheOthersUntilPruned) {
  auto first = publish();
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string first_manifest = test::read_file(out / "game" / "manifest.json");
  const fs::path first_dir = out / launcher::test::live_files_folder(out);
  EXPECT_EQ(first_dir, out / "releases" / first->release_id);
  EXPECT_EQ(parse_manifest(first_manifest)->base_url, "releases/" + first->release_id);
  // An earlier layout's game file, which no release of the new layout uses.
  test::write_file(out / "game" / "system" / "engine.dll", "left by an old publish");

  test::write_file(game / "maps" / "My World.map", test::random_bytes(20000, 2));
  auto second = publish();
  ASSERT_TRUE(second.has_value()) << second.error();
  const fs::path second_dir = out / launcher::test::live_files_folder(out);
  ASSERT_NE(second_dir, first_dir);
  EXPECT_EQ(test::read_file(out / "releases" / "published.txt"), first->release_id + "\n" + second->release_id + "\n");
  // Every file the old manifest names is still there with its bytes.
  for (const auto& e : first->manifest.files)
    EXPECT_EQ(test::sha256_hex(test::read_file(first_dir / e.path)), e.sha256) << e.path;
  EXPECT_EQ(test::read_file(second_dir / "maps" / "My World.map"), test::random_bytes(20000, 2));
  // Unchanged files (and their .zst copies) are one file on disk; the changed one is not.
  EXPECT_TRUE(fs::equivalent(first_dir / "system" / "engine.dll", second_dir / "system" / "engine.dll"));
  EXPECT_TRUE(fs::equivalent(first_dir / "system" / "engine.dll.zst", second_dir / "system" / "engine.dll.zst"));
  EXPECT_FALSE(fs::equivalent(first_dir / "maps" / "My World.map", second_dir / "maps" / "My World.map"));
  EXPECT_EQ(second->manifest.files[2].compressed_size, first->manifest.files[2].compressed_size);
  auto live = verify_release(out.string(), public_key_hex(key), http);
  ASSERT_TRUE(live.has_value()) << live.error();
  EXPECT_TRUE(live->problems.empty()) << live->problems.front();

  // The same content again is the same release; nothing is written twice.
  auto again = publish();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->release_id, second->release_id);

  // Keep one: the first release and the old layout's file go, the live release stays whole.
  auto pruned = prune_releases(out, 1);
  ASSERT_TRUE(pruned.has_value()) << pruned.error();
  EXPECT_EQ(*pruned, 1u);
  EXPECT_FALSE(fs::exists(first_dir));
  EXPECT_FALSE(fs::exists(out / "game" / "system"));
  EXPECT_TRUE(fs::exists(out / "game" / "manifest.json") && fs::exists(out / "game" / "manifest.sig"));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(out / "releases")) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{second->release_id, "published.txt"}));
  live = verify_release(out.string(), public_key_hex(key), http);
  ASSERT_TRUE(live.has_value()) << live.error();
  EXPECT_TRUE(live->problems.empty()) << live->problems.front();
}

TEST_F(Release, RefusesWhatAPlayerCouldNotStore) {
  const struct {
    std::string name;
    std::function<void()> setup;
    std::string error_part;
    // A Windows file system holds no such name, link or FIFO (and tells no
    // names apart by letter case): there the case cannot be set up.
    bool windows_can_hold = true;
  } cases[] = {
      {"device name", [&] { test::write_file(game / "CON.txt", "x"); }, "CON.txt", false},
      {"colon", [&] { test::write_file(game / "a:b", "x"); }, "a:b", false},
      {"trailing dot", [&] { test::write_file(game / "dir." / "x", "x"); }, "dir.", false},
      {"temporary name", [&] { test::write_file(game / "x.download", "x"); }, "x.download"},
      {"names differing in case", [&] { test::write_file(game / "System" / "ENGINE.dll", "x"); }, "регистром", false},
      {"files differing in case", [&] { test::write_file(game / "README.txt", "x"); }, "README.txt", false},
      {"the release's own manifest name", [&] { test::write_file(game / "Manifest.json", "{}"); }, "Manifest.json"},
      {"symbolic link", [&] { fs::create_symlink("/etc/passwd", game / "link"); }, "link", false},
      {"fifo", [&] { EXPECT_TRUE(launcher::test::make_fifo(game / "pipe")); }, "pipe", false},
      {"release inside the game folder", [&] { out = game / "rel"; }, "внутри"},
      {"a folder named like the update lock file", [&] { test::write_file(game / ".launcher_update.lock" / "x", "x"); },
       ".launcher_update.lock"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    if (!c.windows_can_hold) continue;
#endif
    const auto saved_out = out;
    c.setup();
    const auto r = publish();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    // Undo this case's addition.
    out = saved_out;
    for (const auto& p : {"CON.txt", "a:b", "dir.", "x.download", "System", "README.txt", "Manifest.json", "link",
                          "pipe", "rel", ".launcher_update.lock"}) {
      std::error_code ec;
      fs::remove_all(game / p, ec);
    }
  }
  EXPECT_TRUE(publish().has_value());
}

// A folder the launcher has updated carries the update lock file; publishing
// from it leaves that file out.
TEST_F(Release, LeavesOutTheLaunchersLockFile) {
  test::write_file(game / ".launcher_update.lock", "");
  const auto s = publish();
  ASSERT_TRUE(s.has_value()) << s.error();
  for (const auto& f : s->manifest.files) EXPECT_NE(f.path, ".launcher_update.lock");
  EXPECT_FALSE(fs::exists(launcher::test::published_file(out, ".launcher_update.lock")));
  EXPECT_EQ(s->manifest.files.size(), 4u);
}

TEST(ReleaseKeys, KeyFileIsPrivateAndRoundTrips) {
  test::TempDir tmp;
  const auto key = generate_signing_key();
  // The "keys" folder does not exist yet, so writing the key has to create it.
  const auto path = tmp.path() / "keys" / "manifest.key";
  ASSERT_TRUE(write_private_key_file(path, key).has_value());
  // Linux: mode 0600. Windows has no mode bits: the file is only not
  // read-only (reported as read-write for all); the user's folder keeps it private.
  const auto want = native_path_style() == PathStyle::Windows
                        ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read | fs::perms::others_write
                        : fs::perms::owner_read | fs::perms::owner_write;
  // The mask keeps only the read, write and execute bits, so set-user-ID, set-group-ID and sticky
  // bits do not matter.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, want);
  const auto back = read_private_key_file(path);
  ASSERT_TRUE(back.has_value()) << back.error();
  // The public key is derived from the private one, so equal public keys show that the key
  // survived the round trip. Its 32 bytes make 64 hex digits.
  EXPECT_EQ(public_key_hex(*back), public_key_hex(key));
  EXPECT_EQ(public_key_hex(key).size(), 64u);
  // An existing key is never overwritten.
  EXPECT_FALSE(write_private_key_file(path, generate_signing_key()).has_value());
  // Read from disk again: the refused write must also have left the old content intact.
  EXPECT_EQ(public_key_hex(*read_private_key_file(path)), public_key_hex(key));
  test::write_file(tmp.path() / "bad.key", "not a key");
  EXPECT_FALSE(read_private_key_file(tmp.path() / "bad.key").has_value());
}

}  // namespace
}  // namespace launcher::patcher

namespace launcher::patcher {
using namespace launcher::publish;
namespace {

TEST(ReleaseFreshness, SequencesGrowFromReleaseToReleaseAndTheExpiryIsSigned) {
  test::TempDir tmp;
  const SigningKey key = generate_signing_key();
  test::write_file(tmp.path() / "client/worlds/aster.map", "map");
  PublishOptions o;
  o.game_dir = tmp.path() / "client";
  o.out_dir = tmp.path() / "release";
  o.version = "1";
  o.next_sequence = true;
  // Too large for a signed 32-bit integer, so a narrowing on the way through the manifest would
  // show.
  o.expires_unix_sec = 4000000000;
  // Both rounds publish into the same folder: the first finds no earlier release and gets 1, the
  // second finds 1 and gets 2.
  for (std::uint64_t want : {1u, 2u}) {
    auto s = publish_release(o, key);
    ASSERT_TRUE(s) << s.error();
    // Parsed from the file on disk, so the check covers what was written and not just the returned
    // summary.
    auto m = parse_manifest(test::read_file(o.out_dir / "game/manifest.json"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->release_sequence, want);
    EXPECT_EQ(m->expires_unix_sec, 4000000000u);
  }
  // An explicit number must be above the published one.
  o.next_sequence = false;
  // Equal to the published number, the edge case: equality is refused too.
  o.release_sequence = 2;
  auto same = publish_release(o, key);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error(), "номер выпуска 2 не больше уже опубликованного (2)");
  // Numbers may skip; going from 2 to 10 is accepted.
  o.release_sequence = 10;
  ASSERT_TRUE(publish_release(o, key));
  EXPECT_EQ(parse_manifest(test::read_file(o.out_dir / "game/manifest.json"))->release_sequence, 10u);
}

}  // namespace
}  // namespace launcher::patcher
