// Delta updates of one file against honest, broken and hostile mirrors: each
// case ends with the right file, through the chunks or through the whole-file
// path, and never touches anything outside the game folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "patcher/chunk_scan.h"
#include "patcher/chunking.h"
#include "patcher/download.h"
#include "patcher/install_paths.h"
#include "support/patcher_fixtures.h"
#include "support/raw_http_server.h"

namespace launcher::patcher {
namespace {
namespace fs = std::filesystem;

// "bytes=a-b,c-d" -> ranges; empty for anything else.
std::vector<std::pair<std::size_t, std::size_t>> ranges_of(const std::string& header) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (!header.starts_with("bytes=")) return out;
  std::string_view rest(header);
  // Drops the six characters of "bytes=". From there "bytes=0-9,20-29" yields {0, 9} and then {20,
  // 29}; the last item has no comma after it, which empties rest and ends the loop.
  rest.remove_prefix(6);
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto item = rest.substr(0, comma);
    const auto dash = item.find('-');
    out.emplace_back(std::stoull(std::string(item.substr(0, dash))), std::stoull(std::string(item.substr(dash + 1))));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

// Answers ranges as a static web server does: one part with Content-Range,
// several as multipart/byteranges. `corrupt` changes the bytes it sends.
void answer_ranges(const test::RawRequest& req, test::RawConnection& c, const std::string& content,
                   bool corrupt = false) {
  const auto ranges = ranges_of(req.header("range"));
  if (ranges.empty()) {
    c.respond(200, "OK", content);
    return;
  }
  auto part = [&](std::size_t a, std::size_t b) {
    // Range ends are inclusive, hence the + 1: 0-9 is ten bytes.
    std::string bytes = content.substr(a, b - a + 1);
    // Flipping bits in the middle byte keeps the length and the headers right, so only a check of
    // the content can notice the damage.
    if (corrupt) bytes[bytes.size() / 2] ^= 0x55;
    return bytes;
  };
  if (ranges.size() == 1) {
    const auto [a, b] = ranges[0];
    c.respond(206, "Partial Content", part(a, b),
              {{"Content-Range", fmt::format("bytes {}-{}/{}", a, b, content.size())}});
    return;
  }
  std::string body;
  for (const auto& [a, b] : ranges)
    body += fmt::format("\r\n--B0UND\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes {}-{}/{}\r\n\r\n",
                        a, b, content.size()) +
            part(a, b);
  // The closing delimiter has two extra dashes after the boundary. Without it a multipart reader
  // cannot tell a finished body from one cut short.
  body += "\r\n--B0UND--\r\n";
  c.respond(206, "Partial Content", body, {{"Content-Type", "multipart/byteranges; boundary=B0UND"}});
}

// Honest serves the ranges asked for, Corrupt damages the bytes of ranged answers only, and
// IgnoreRange sends the whole file with status 200 whatever was asked.
enum class Mirror { Honest, Corrupt, IgnoreRange };

// Holds an old and a new release of one file, the chunk index of the new one, and a mirror to
// serve them. The game folder has a sibling whose content must not change, which TearDown checks
// after each test.
class DeltaUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    game = tmp.path() / "game";
    outside = tmp.path() / "outside";
    fs::create_directories(game);
    fs::create_directories(outside);
    test::write_file(outside / "keep.txt", "untouched");
    ctx = test::make_context(log, game, server.base_url());
    ctx->config.network.read_timeout_sec = 3;
    old_content = test::random_bytes(600000, 11);
    // The new release: bytes changed, inserted and removed in three places.
    new_content = old_content;
    new_content.replace(100000, 3000, test::random_bytes(3000, 12));
    new_content.insert(300000, test::random_bytes(4000, 13));
    // The size goes from 600000 to 604000 with the insertion and to 601500 with the removal.
    // Unchanged bytes after the insertion sit at shifted offsets, so they can be reused only by
    // matching content, not position.
    new_content.erase(500000, 2500);
    index_bytes = index_of(new_content);
  }
  // Beyond the untouched sibling folder, no temporary file may be left under the game folder,
  // whichever path the update took.
  void TearDown() override {
    std::vector<fs::path> outside_files;
    for (const auto& e : fs::recursive_directory_iterator(outside)) outside_files.push_back(e.path());
    EXPECT_EQ(outside_files, std::vector<fs::path>{outside / "keep.txt"});
    EXPECT_EQ(test::read_file(outside / "keep.txt"), "untouched");
    for (const auto& e : fs::recursive_directory_iterator(game))
      EXPECT_FALSE(is_stale_temp_name(e.path().filename().string())) << e.path();
  }

  // The scratch file lies beside the game and outside folders, not in them, so the checks in
  // TearDown do not see it.
  std::string index_of(const std::string& content) {
    const auto p = tmp.path() / "index-src";
    test::write_file(p, content);
    auto idx = index_file(p);
    EXPECT_TRUE(idx.has_value());
    return serialize_chunk_index(*idx);
  }

  FileEntry entry() {
    auto e = test::file_entry("data/pack.bin", new_content.size(), test::sha256_hex(new_content));
    // The manifest entry carries the digest of the index, which ties the separately downloaded
    // index to the manifest.
    e.chunk_index_sha256 = test::sha256_hex(index_bytes);
    return e;
  }

  // Progress and the file counter are created anew on each call, so cases that run in one loop do
  // not add up. The pauses are cut to 1 ms to keep retries from slowing the tests.
  FileOutcome run(const FileEntry& e) {
    shared.source_label = "mirror";
    shared.language = "en";
    shared.progress = std::make_shared<DownloadProgress>(download_size(e));
    shared.files_done = std::make_shared<std::atomic<std::int32_t>>(0);
    shared.files_total = 1;
    shared.retry_unit = std::chrono::milliseconds(1);
    shared.verify_retry_pause = std::chrono::milliseconds(1);
    return update_file(*ctx, e, shared);
  }

  // Declared first and so destroyed last: the folder outlives the server, the log and the context
  // that work with it.
  test::TempDir tmp;
  test::RawHttpServer server;
  test::EventLog log;
  fs::path game, outside;
  std::shared_ptr<PatcherContext> ctx;
  FileTaskShared shared;
  std::string old_content, new_content, index_bytes;
};

TEST_F(DeltaUpdate, FetchesOnlyTheChangedChunks) {
  const struct {
    const char* name;
    bool old_copy;
    std::size_t temp_prefix;  // bytes of the new file left in ".download"
  } cases[] = {{"old copy", true, 0}, {"interrupted download only", false, 250000}, {"both", true, 120000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the finished file of the previous case; otherwise the new content would already be on
    // disk and nothing would need fetching.
    fs::remove_all(game / "data");
    if (c.old_copy) test::write_file(game / "data" / "pack.bin", old_content);
    if (c.temp_prefix) test::write_file(game / "data" / "pack.bin.download", new_content.substr(0, c.temp_prefix));
    std::mutex mu;
    std::vector<std::string> ranges;
    server.route("/game/data/pack.bin.chunks", [&](const test::RawRequest&, test::RawConnection& conn) {
      conn.respond(200, "OK", index_bytes);
    });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      {
        // The handler runs on the server's side while the vector belongs to the test, so additions
        // are guarded.
        std::lock_guard lock(mu);
        ranges.push_back(req.header("range"));
      }
      answer_ranges(req, conn, new_content);
    });
    const auto out = run(entry());
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    // All missing chunks must be asked for in one request, as several ranges if need be; a second
    // request would mean a retry or a fallback to the whole file.
    ASSERT_EQ(ranges.size(), 1u);
    std::size_t fetched = 0;
    for (const auto& [a, b] : ranges_of(ranges[0])) fetched += b - a + 1;
    EXPECT_GT(fetched, 0u);
    // With an old copy only the edited chunks; with a prefix alone the rest
    // of the file from the last whole chunk of the prefix on.
    EXPECT_LE(fetched, c.old_copy ? new_content.size() / 4 : new_content.size() - c.temp_prefix + 65536);
    bool logged = false;
    for (const auto& line : log.log_lines()) logged = logged || line.starts_with("Дельта-обновление data/pack.bin: по сети");
    EXPECT_TRUE(logged);
    // The phase counts bytes on the wire and ends with done equal to total.
    std::lock_guard lock(shared.progress->mu);
    EXPECT_EQ(shared.progress->downloaded_bytes, shared.progress->total_bytes);
    // The total covers the index and the fetched ranges, with less than 2000 bytes to spare for
    // overhead such as multipart headers. A total based on the full file size would break this
    // limit.
    EXPECT_LT(shared.progress->total_bytes, fetched + index_bytes.size() + 2000);
  }
}

TEST_F(DeltaUpdate, HostileOrBrokenMirrorsFallBackToTheWholeFile) {
  const std::string beyond = [&] {
    // Signed, but its chunks run past the end of the file.
    auto idx = parse_chunk_index(index_bytes, new_content.size());
    // The last chunk and the file size grow by the same 10 bytes, so the index still agrees with
    // itself when it is serialized.
    idx->chunks.back().length += 10;
    idx->file_size += 10;
    auto text = serialize_chunk_index(*idx);
    // The header's file size back at the manifest's size.
    const auto size = new_content.size();
    // Overwrites the eight-byte little-endian size at offset 20. For 601500, which is 0x92D9C, the
    // bytes are 9C 2D 09 followed by five zeros. The header now matches the manifest and only the
    // chunk lengths give the overrun away.
    for (int i = 0; i < 8; ++i) text[20 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    return text;
  }();
  // Each case pairs one defect with the reason the log must give for it. Where served_index and
  // signed_index differ, the digest check fails; where they are equal, the update gets past that
  // check and must stop at a later one.
  const struct {
    const char* name;
    std::string served_index;
    std::string signed_index;  // whose digest the manifest names
    Mirror server;
    std::string old;
    std::string why;
  } cases[] = {
      {"index not in the signed manifest", index_of(old_content), index_bytes, Mirror::Honest, old_content,
       "индекс блоков не совпадает с подписанным манифестом"},
      {"chunk with wrong bytes", index_bytes, index_bytes, Mirror::Corrupt, old_content, "не совпал с индексом"},
      {"server ignores Range", index_bytes, index_bytes, Mirror::IgnoreRange, old_content,
       "сервер не поддерживает запросы диапазонов (ответ 200)"},
      {"index claims chunks beyond the file", beyond, beyond, Mirror::Honest, old_content,
       "блоки индекса выходят за конец файла"},
      {"old copy of unrelated bytes", index_bytes, index_bytes, Mirror::Honest, test::random_bytes(600000, 99),
       "на диске нет ни одного общего блока"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts an old copy in place for each case, replacing the result of the one before. With
    // nothing on disk the delta path would not be tried at all.
    test::write_file(game / "data" / "pack.bin", c.old);
    server.route("/game/data/pack.bin.chunks", [&](const test::RawRequest&, test::RawConnection& conn) {
      conn.respond(200, "OK", c.served_index);
    });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      // A request without Range is the whole-file download, and it gets the right bytes even from
      // the Corrupt mirror. That lets the fallback succeed after the delta attempt has failed.
      if (c.server == Mirror::IgnoreRange || req.header("range").empty()) {
        conn.respond(200, "OK", new_content);
        return;
      }
      answer_ranges(req, conn, new_content, c.server == Mirror::Corrupt);
    });
    auto e = entry();
    // Replaces the digest set by entry(), which is that of the good index, with the one this case
    // has signed.
    e.chunk_index_sha256 = test::sha256_hex(c.signed_index);
    const auto out = run(e);
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    bool logged = false;
    // The line must name both the abandoned delta update and this case's reason, so a fallback for
    // some other cause does not pass.
    for (const auto& line : log.log_lines())
      logged = logged || (line.starts_with("Дельта-обновление data/pack.bin невозможно (") &&
                          line.find(c.why) != std::string::npos);
    EXPECT_TRUE(logged) << c.why;
    std::lock_guard lock(shared.progress->mu);
    // Progress must still end with done equal to total, although the abandoned attempt may have
    // moved bytes as well.
    EXPECT_EQ(shared.progress->downloaded_bytes, shared.progress->total_bytes);
  }
}

// With neither an old copy nor a partial download there are no chunks to reuse, so an index would
// only cost an extra request. The zero count shows it was not asked for, and the file arrives
// whole.
TEST_F(DeltaUpdate, WithoutAnythingOnDiskNoIndexIsFetched) {
  server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
    answer_ranges(req, conn, new_content);
  });
  const auto out = run(entry());
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(server.count("/game/data/pack.bin.chunks"), 0);
  EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
}

}  // namespace
}  // namespace launcher::patcher
