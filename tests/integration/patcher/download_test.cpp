// One file brought up to date against hostile and broken mirrors.
#include <gtest/gtest.h>

#include <zstd.h>

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "core/messages.h"
#include "patcher/delta/chunk_scan.h"
#include "patcher/delta/chunking.h"
#include "patcher/delta/delta_download.h"
#include "patcher/download.h"
#include "patcher/install_paths.h"
#include "patcher/partial_download.h"
#include "patcher/delta/range_fetch.h"
#include "patcher/scheduler.h"
#include "support/patcher_fixtures.h"
#include "core/i18n.h"
#include "support/raw_http_server.h"

namespace launcher::patcher {
namespace {
namespace fs = std::filesystem;

class UpdateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    game = tmp.path() / "game";
    outside = tmp.path() / "outside";
    fs::create_directories(game);
    fs::create_directories(outside);
    test::write_file(outside / "keep.txt", "untouched");
    ctx = test::make_context(log, game, server.base_url());
    ctx->config.network.read_timeout_sec = 3;
  }
  void TearDown() override {
    // The handlers may read the fixture's members until they end.
    EXPECT_TRUE(server.wait_idle(std::chrono::seconds(20)));
    // Nothing outside the game folder is ever touched.
    std::vector<fs::path> outside_files;
    for (const auto& e : fs::recursive_directory_iterator(outside)) outside_files.push_back(e.path());
    EXPECT_EQ(outside_files, std::vector<fs::path>{outside / "keep.txt"});
    EXPECT_EQ(test::read_file(outside / "keep.txt"), "untouched");
  }

  // Size and digest both come from the content given here. A test makes a bad mirror by serving
  // other bytes than the ones it passed in.
  FileEntry entry(const std::string& path, const std::string& content) {
    return test::file_entry(path, content.size(), test::sha256_hex(content));
  }
  // Runs the updater with fresh counters. With no base_url the location comes from the context's
  // active source, which SetUp points at the local server, so requests arrive under "/game/".
  // Fields not assigned here, such as chunk_indexes, keep what the test put in them before the
  // call.
  FileOutcome run(const FileEntry& e, const std::string& base_url = {}) {
    shared.base_url = base_url;
    shared.source_label = "mirror";
    shared.language = "en";
    // A new object for each run: the tests that call run() several times compare amounts per file,
    // and a reused counter would carry the previous file's bytes along.
    shared.progress = std::make_shared<DownloadProgress>(download_size(e));
    shared.files_done = std::make_shared<std::atomic<std::int32_t>>(0);
    shared.files_total = 1;
    // Pauses of one millisecond let the tests go through all three attempts without real waiting.
    shared.retry_unit = std::chrono::milliseconds(1);
    shared.verify_retry_pause = std::chrono::milliseconds(1);
    return update_file(*ctx, e, shared);
  }
  // No temporary file of any kind is left in the game folder.
  void expect_no_temp_files() {
    // Only the game folder is walked. Helper files that a test keeps directly under tmp, such as
    // the source for a chunk index, are not seen here.
    for (const auto& e : fs::recursive_directory_iterator(game)) {
      const auto name = e.path().filename().string();
      EXPECT_FALSE(is_stale_temp_name(name) || name.starts_with("download.tmp")) << e.path();
    }
  }

  // Declared first and therefore destroyed last, after the server, the log and the context that
  // work with paths inside it.
  test::TempDir tmp;
  test::RawHttpServer server;
  test::EventLog log;
  fs::path game, outside;
  std::shared_ptr<PatcherContext> ctx;
  // A member rather than a local of run(), so a test can read the counters afterwards and can fill
  // in optional fields beforehand.
  FileTaskShared shared;
};

TEST_F(UpdateFile, PlainFileIsFetchedCheckedAndMovedIntoPlace) {
  const auto content = test::random_bytes(300000, 1);
  // The entry is spelled "sub dir\a b.bin". The request must turn the backslash into a slash and
  // each space into %20, while the file on disk lands in the folder "sub dir".
  server.serve("/game/sub%20dir/a%20b.bin", content);
  test::write_file(game / "sub dir" / "a b.bin", "old version");
  const auto e = entry("sub dir\\a b.bin", content);
  const auto out = run(e);
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(test::read_file(game / "sub dir" / "a b.bin"), content);
  expect_no_temp_files();
  EXPECT_EQ(shared.files_done->load(), 1);
  bool finished = false, counted = false;
  for (const auto& ev : log.events()) {
    // The event carries the path as the manifest spells it, backslash included, not the form used
    // in the URL or on disk.
    if (auto* f = std::get_if<ev::FileFinished>(&ev)) finished = f->path == e.path;
    if (auto* c = std::get_if<ev::FilesCount>(&ev)) counted = c->done == 1 && c->total == 1;
  }
  EXPECT_TRUE(finished);
  EXPECT_TRUE(counted);
}

TEST_F(UpdateFile, CompressedCopyPreferredAnd404FallsBackTo500Fails) {
  const auto content = std::string(200000, 'z') + test::random_bytes(1000, 2);
  const auto packed = test::zstd_compress(content);
  auto e = entry("data/a.pak", content);
  e.compressed = true;
  e.compressed_size = packed.size();

  server.serve("/game/data/a.pak.zst", packed);
  server.route("/game/data/a.pak", [](const test::RawRequest&, test::RawConnection& c) {
    c.respond(500, "Internal Server Error", "plain must not be asked for");
  });
  auto out = run(e);
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(test::read_file(game / "data" / "a.pak"), content);
  expect_no_temp_files();
  EXPECT_EQ(server.count("/game/data/a.pak"), 0);
  const auto statuses = log.status_texts();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Unpacking file from mirror: data/a.pak..."), statuses.end());

  // 404 for the copy: the plain file in the same attempt.
  fs::remove(game / "data" / "a.pak");
  auto e2 = entry("data/b.pak", content);
  e2.compressed = true;
  server.serve("/game/data/b.pak", content);
  out = run(e2);
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_TRUE(log.has_log_line("Сжатый файл не найден, используем обычный: data/b.pak"));
  EXPECT_EQ(test::read_file(game / "data" / "b.pak"), content);
  EXPECT_EQ(server.count("/game/data/b.pak.zst"), 1);

  // 500 for the copy costs the attempt; three of them fail the file.
  auto e3 = entry("data/c.pak", content);
  e3.compressed = true;
  server.route("/game/data/c.pak.zst",
               [](const test::RawRequest&, test::RawConnection& c) { c.respond(500, "Internal Server Error", ""); });
  server.serve("/game/data/c.pak", content);
  out = run(e3);
  EXPECT_EQ(out.kind, FileOutcomeKind::Failed);
  EXPECT_EQ(out.message, "HTTP 500 при загрузке файла");
  EXPECT_EQ(server.count("/game/data/c.pak"), 0);
  EXPECT_TRUE(log.has_log_line("Ошибка data/c.pak: HTTP 500 при загрузке файла. Попытка 1/3"));
  EXPECT_TRUE(log.has_log_line("Ошибка data/c.pak: HTTP 500 при загрузке файла. Попытка 2/3"));
  EXPECT_FALSE(fs::exists(game / "data" / "c.pak"));
  expect_no_temp_files();
}

TEST_F(UpdateFile, WrongContentIsNeverInstalled) {
  const auto content = test::random_bytes(5000, 3);
  const struct {
    const char* name;
    bool same_every_time;  // a transforming mirror, or a flaky network
    FileOutcomeKind kind;
    int requests;
  } cases[] = {
      // First: the log lines counted below are this case's alone.
      {"other bytes each time", false, FileOutcomeKind::Failed, 3},
      {"the same wrong bytes twice", true, FileOutcomeKind::GivenUp, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    server.route("/game/a.dll", [&](const test::RawRequest&, test::RawConnection& conn) {
      auto wrong = content;
      wrong[100] ^= static_cast<char>(c.same_every_time ? 0x55 : 0x10 + calls.load());
      ++calls;
      conn.respond(200, "OK", wrong);
    });
    const test::HandlersDone handlers_done{server};
    test::write_file(game / "a.dll", "previous");
    const auto out = run(entry("a.dll", content));
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(calls.load(), c.requests);
    if (c.same_every_time) {
      auto wrong = content;
      wrong[100] ^= 0x55;
      EXPECT_EQ(out.message, different_content_text("mirror", test::sha256_hex(wrong), test::sha256_hex(content)));
      EXPECT_TRUE(out.message.starts_with("источник mirror отдаёт другое содержимое файла")) << out.message;
    } else {
      EXPECT_EQ(out.message, "ошибка хеша (SHA256) после 3 попыток");
      int mismatch_lines = 0;
      for (const auto& l : log.log_lines()) mismatch_lines += l == "Ошибка хеша a.dll: повтор...";
      EXPECT_EQ(mismatch_lines, 3);
    }
    EXPECT_EQ(test::read_file(game / "a.dll"), "previous");
    expect_no_temp_files();
  }
}

// A file the mirror can never serve right is given up in its first cycle
// rather than fetched again in every later one.
TEST_F(UpdateFile, TheSameWrongContentTwiceIsNotQueuedAgain) {
  const auto content = test::random_bytes(5000, 3);
  auto wrong = content;
  wrong[7] ^= 0x01;
  std::atomic<int> calls{0};
  server.route("/game/a.dll", [&](const test::RawRequest&, test::RawConnection& conn) {
    ++calls;
    conn.respond(200, "OK", wrong);
  });
  const test::HandlersDone handlers_done{server};
  const auto e = entry("a.dll", content);
  SchedulerOptions options;
  options.processors = 4;
  options.retry_unit = std::chrono::milliseconds(1);
  options.verify_retry_pause = std::chrono::milliseconds(1);
  Manifest manifest;
  manifest.files = {e};
  const auto done = download_files(*ctx, manifest, {e}, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Не удалось скачать 1 из 1 файлов");
  EXPECT_EQ(calls.load(), 2);
  bool summary = false;
  for (const auto& l : log.log_lines())
    summary = summary || (l.find("a.dll — источник ") != std::string::npos &&
                          l.find("отдаёт другое содержимое файла") != std::string::npos);
  EXPECT_TRUE(summary);
  EXPECT_FALSE(fs::exists(game / "a.dll"));
}

// A mirror that is busy says when to come back: the next attempt waits that
// long (capped), and a cancel ends the wait at once.
TEST_F(UpdateFile, RetryAfterIsHonouredAndCancellable) {
  const auto content = test::random_bytes(5000, 8);
  for (const int status : {503, 429}) {
    SCOPED_TRACE(status);
    std::mutex mu;
    std::vector<std::chrono::steady_clock::time_point> at;
    server.route("/game/busy.bin", [&](const test::RawRequest&, test::RawConnection& c) {
      std::size_t n;
      {
        std::lock_guard lock(mu);
        at.push_back(std::chrono::steady_clock::now());
        n = at.size();
      }
      if (n == 1) c.respond(status, "Busy", "", {{"Retry-After", "2"}});
      else c.respond(200, "OK", content);
    });
    const test::HandlersDone handlers_done{server};
    fs::remove(game / "busy.bin");
    const auto out = run(entry("busy.bin", content));
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    std::lock_guard lock(mu);
    ASSERT_EQ(at.size(), 2u);
    // The retry pause of these tests is 1 ms: the wait is the server's.
    EXPECT_GE(at[1] - at[0], std::chrono::milliseconds(1900));
    EXPECT_TRUE(log.has_log_line("Сервер просит повторить через 2 с: busy.bin"));
  }

  // An hour is cut to a minute, and a cancel ends even that.
  server.route("/game/later.bin", [&](const test::RawRequest&, test::RawConnection& c) {
    c.respond(503, "Service Unavailable", "", {{"Retry-After", "3600"}});
  });
  const test::HandlersDone handlers_done{server};
  const auto flag = ctx->cancel;
  std::thread canceller([&] {
    while (!log.has_log_line("Сервер просит повторить через 60 с: later.bin"))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    *flag = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const auto out = run(entry("later.bin", content));
  canceller.join();
  EXPECT_EQ(out.kind, FileOutcomeKind::Fatal);
  EXPECT_EQ(out.message, std::string(kCancelledMessage));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(UpdateFile, DroppedConnectionResumesWithRange) {
  const auto content = test::random_bytes(400000, 4);
  std::atomic<int> calls{0};
  std::string seen_range;
  std::mutex mu;
  server.route("/game/big.bin", [&](const test::RawRequest& req, test::RawConnection& c) {
    if (calls++ == 0) {
      // Announces everything, sends half, hangs up.
      c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n");
      c.write(std::string_view(content).substr(0, 150000));
      return;
    }
    {
      std::lock_guard lock(mu);
      seen_range = req.header("range");
    }
    const auto from = std::stoull(req.header("range").substr(6));
    c.respond(206, "Partial Content", std::string_view(content).substr(from));
  });
  const test::HandlersDone handlers_done{server};
  const auto out = run(entry("big.bin", content));
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(seen_range, "bytes=150000-");
  EXPECT_EQ(test::read_file(game / "big.bin"), content);
  EXPECT_EQ(calls.load(), 2);
  expect_no_temp_files();
}

// A transfer that breaks off in all three attempts gave right bytes so far:
// they stay, with their record, and the next try resumes after them. A
// cancel keeps them the same way.
TEST_F(UpdateFile, APartialThatBrokeOffOrWasPausedIsKeptForTheNextTry) {
  const auto content = test::random_bytes(400000, 12);
  constexpr std::size_t kPiece = 50000;
  std::atomic<bool> healthy{false};
  std::mutex mu;
  std::vector<std::string> ranges;
  server.route("/game/big.bin", [&](const test::RawRequest& req, test::RawConnection& c) {
    const std::string range = req.header("range");
    {
      std::lock_guard lock(mu);
      ranges.push_back(range);
    }
    const std::size_t from = range.empty() ? 0 : std::stoull(range.substr(6));
    if (healthy) {
      c.respond(206, "Partial Content", std::string_view(content).substr(from));
      return;
    }
    // Announces the rest, sends one piece of it, hangs up.
    c.write(fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\n\r\n", from ? "206 Partial Content" : "200 OK",
                        content.size() - from));
    c.write(std::string_view(content).substr(from, kPiece));
  });
  const fs::path partial = game / "big.bin.download";
  auto out = run(entry("big.bin", content));
  ASSERT_EQ(out.kind, FileOutcomeKind::Failed);
  EXPECT_NE(out.message.find("error sending request"), std::string::npos) << out.message;
  ASSERT_TRUE(fs::exists(partial));
  EXPECT_EQ(fs::file_size(partial), 3 * kPiece);
  EXPECT_TRUE(test::read_file(partial) == content.substr(0, 3 * kPiece));
  const auto record = read_resume_record(partial);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, resume_record_for(entry("big.bin", content), false));

  // A pause keeps them too (the cancel flag set while the task starts).
  ctx->cancel->store(true);
  out = run(entry("big.bin", content));
  EXPECT_EQ(out.kind, FileOutcomeKind::Fatal);
  EXPECT_EQ(fs::file_size(partial), 3 * kPiece);
  EXPECT_TRUE(read_resume_record(partial));
  ctx->cancel->store(false);

  healthy = true;
  out = run(entry("big.bin", content));
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_TRUE(test::read_file(game / "big.bin") == content);
  std::lock_guard lock(mu);
  const std::vector<std::string> expected = {"", "bytes=50000-", "bytes=100000-", "bytes=150000-"};
  EXPECT_EQ(ranges, expected);
  expect_no_temp_files();
}

TEST_F(UpdateFile, ServerIgnoringRangeRestartsFromZero) {
  const auto content = test::random_bytes(100000, 5);
  // Half a file from an earlier attempt, and a server that always sends it all.
  test::write_file(game / "a.bin.download", content.substr(0, 50000));
  server.route("/game/a.bin", [&](const test::RawRequest&, test::RawConnection& c) { c.respond(200, "OK", content); });
  const test::HandlersDone handlers_done{server};
  const auto out = run(entry("a.bin", content));
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(server.requests().at(0).header("range"), "bytes=50000-");
  EXPECT_EQ(test::read_file(game / "a.bin"), content);
}

TEST_F(UpdateFile, CompleteTemporaryFileNeedsNoRequest) {
  const auto content = test::random_bytes(1000, 6);
  test::write_file(game / "a.bin.download", content);
  const auto out = run(entry("a.bin", content));
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  // The temporary file already has the manifest's size, so nothing is left to ask for; it is
  // checked against the digest and moved into place. No route is set up either, so a request could
  // not have succeeded.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(test::read_file(game / "a.bin"), content);
}

TEST_F(UpdateFile, EndlessBodyIsCutAtTheManifestSize) {
  const auto content = test::random_bytes(10000, 7);
  const auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
  // No length, no end: bytes until the client hangs up.
  server.route("/game/a.bin", test::endless_body("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", sent));
  const auto out = run(entry("a.bin", content));
  EXPECT_EQ(out.kind, FileOutcomeKind::Failed);
  EXPECT_NE(out.message.find("больше данных"), std::string::npos) << out.message;
  // Three attempts, each stopped long before a disk could fill.
  EXPECT_LT(sent->load(), 64ull << 20);
  EXPECT_FALSE(fs::exists(game / "a.bin"));
  expect_no_temp_files();
}

TEST_F(UpdateFile, ZstdBombStopsAtTheManifestSize) {
  // 256 MiB of zeros pack into a few KiB; the manifest claims 1 KiB.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
  std::string packed;
  {
    // One block of 1 MiB is fed to the compressor 256 times, so the test never holds the unpacked
    // 256 MiB in memory.
    const std::string zeros(1 << 20, '\0');
    std::vector<char> out(ZSTD_CStreamOutSize());
    for (int i = 0; i < 256; ++i) {
      ZSTD_inBuffer in{zeros.data(), zeros.size(), 0};
      // Only the last block ends the frame. Ending it earlier would produce several frames instead
      // of one large one.
      const auto mode = i == 255 ? ZSTD_e_end : ZSTD_e_continue;
      // One input block may need more than one output buffer, so each pass starts with an empty
      // buffer and appends what it got.
      for (;;) {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        const auto left = ZSTD_compressStream2(cctx, &o, &in, mode);
        packed.append(out.data(), o.pos);
        // While more blocks follow, a block is done once its input is used up. For the last block
        // that is not enough: the compressor may still hold data, and only a return value of 0
        // says the frame is completely written out.
        if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) break;
      }
    }
  }
  ZSTD_freeCCtx(cctx);
  // The first 1024 bytes of the unpacked stream are exactly this content, so a reader that simply
  // stopped at 1 KiB would even find the digest correct. The file must fail because the stream
  // goes on past the stated size.
  const std::string claimed(1024, '\0');
  auto e = entry("bomb.bin", claimed);
  e.compressed = true;
  // The packed size is stated truthfully, so the download itself is in order and the failure has
  // to come from unpacking.
  e.compressed_size = packed.size();
  server.serve("/game/bomb.bin.zst", packed);
  const auto out = run(e);
  EXPECT_EQ(out.kind, FileOutcomeKind::Failed);
  EXPECT_TRUE(out.message.starts_with("не удалось распаковать после 3 попыток: Ошибка распаковки Zstd: "))
      << out.message;
  EXPECT_FALSE(fs::exists(game / "bomb.bin"));
  expect_no_temp_files();
}

TEST_F(UpdateFile, OverrideAndBaseUrlChooseTheLocation) {
  const auto content = test::random_bytes(2000, 8);
  // A base_url path is encoded like a game-folder path; an override is taken
  // as written, with only what a URL parser would encode encoded.
  server.serve("/cdn/files/worlds/a%2Bb.map", content);
  // The same path under the default location holds other bytes: a run that ignored base_url would
  // fail the digest check, and the request count at the end would show it.
  server.serve("/game/worlds/a%2Bb.map", "wrong source");
  // The override's space is expected as %20 and its Cyrillic letter as the UTF-8 bytes %D0%B6,
  // while the slashes and the query "?v=1" stay as they are.
  server.serve("/else%20where/%D0%B6/x.bin?v=1", content);
  auto by_base = entry("worlds\\a+b.map", content);
  const auto first = run(by_base, server.base_url() + "/cdn/files/");
  ASSERT_EQ(first.kind, FileOutcomeKind::Done) << first.message;
  auto by_override = entry("x.bin", content);
  // The leading space and the trailing no-break space must be trimmed before use; encoded into the
  // URL they would name something the server does not have.
  by_override.url_override = " " + server.base_url() + "/else where/ж/x.bin?v=1\u00a0";
  // base_url is passed here too, so this run also checks which of the two wins. Nothing is served
  // at "/cdn/files/x.bin".
  const auto second = run(by_override, server.base_url() + "/cdn/files/");
  ASSERT_EQ(second.kind, FileOutcomeKind::Done) << second.message;
  EXPECT_EQ(test::read_file(game / "worlds" / "a+b.map"), content);
  EXPECT_EQ(test::read_file(game / "x.bin"), content);
  EXPECT_EQ(server.count("/game/worlds/a%2Bb.map"), 0);
}

TEST_F(UpdateFile, LocalSourceCopiesAndPrefersZstBeside) {
  test::TempDir rel;
  const auto content = std::string(50000, 'q') + "end";
  test::write_file(rel.path() / "game" / "plain.bin", content);
  // The wrong content makes the choice visible: if the plain file were taken instead of the packed
  // one beside it, the digest would not match.
  test::write_file(rel.path() / "game" / "packed.bin", "stale plain copy that must not be used");
  test::write_file(rel.path() / "game" / "packed.bin.zst", test::zstd_compress(content));
  // The source folder holds the release under "game", the same layout the HTTP mirror has. run()
  // passes no base_url, so this setting decides.
  ctx->active_source->set("file://" + rel.path().string());
  ASSERT_EQ(run(entry("plain.bin", content)).kind, FileOutcomeKind::Done);
  auto packed = entry("packed.bin", content);
  packed.compressed = true;
  const auto out = run(packed);
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(test::read_file(game / "plain.bin"), content);
  EXPECT_EQ(test::read_file(game / "packed.bin"), content);
  // A missing local file fails with the read message after three attempts.
  const auto missing = run(entry("missing.bin", "x"));
  EXPECT_EQ(missing.kind, FileOutcomeKind::Failed);
  EXPECT_TRUE(missing.message.starts_with("Ошибка чтения локального файла ")) << missing.message;
  expect_no_temp_files();
}

TEST_F(UpdateFile, CancelAndBadPathsAreFatal) {
  const auto content = test::random_bytes(100, 9);
  server.serve("/game/a.bin", content);
  test::write_file(game / "a.bin.download", "partial");
  // Set before the run starts, so the updater must notice it before its first request. The partial
  // download from above must be gone as well, which expect_no_temp_files checks.
  ctx->cancel->store(true);
  auto out = run(entry("a.bin", content));
  EXPECT_EQ(out.kind, FileOutcomeKind::Fatal);
  EXPECT_EQ(out.message, "Операция отменена");
  expect_no_temp_files();
  EXPECT_TRUE(server.requests().empty());
  // The flag stays set until cleared; otherwise the next run would end as cancelled and never get
  // to judge its path.
  ctx->cancel->store(false);

  // Resolves to the sentinel file outside the game folder. The path has to be refused before any
  // request, and TearDown confirms that the file was not touched.
  out = run(entry("../outside/keep.txt", content));
  EXPECT_EQ(out.kind, FileOutcomeKind::Fatal);
  EXPECT_EQ(out.message, "путь выходит за пределы каталога игры");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateFile, OwnExecutableIsReplacedInPlace) {
  const auto content = test::random_bytes(3000, 10);
  server.serve("/game/Launcher.exe", content);
  test::write_file(game / "Launcher.exe", "running image");
  ctx->self_executable = game / "Launcher.exe";
  // The comparison must see through a different spelling of the same path, here an extra "."
  // component.
  EXPECT_TRUE(is_same_executable(game / "." / "Launcher.exe", ctx->self_executable));
  const auto out = run(entry("Launcher.exe", content));
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(test::read_file(game / "Launcher.exe"), content);
}

// The phase counts bytes on the wire; whatever this file's transfer turns out
// to be, the amount and the total agree when it is done.
TEST_F(UpdateFile, FinishedTransferShowsAmountEqualToTotal) {
  const auto content = std::string(300000, 'w') + test::random_bytes(5000, 3);
  const auto packed = test::zstd_compress(content);
  server.serve("/game/stated.bin.zst", packed);
  server.serve("/game/unstated.bin.zst", packed);
  server.serve("/game/missing-copy.bin", content);
  // Wrong bytes on purpose: the finished temporary file makes this request unnecessary, and the
  // count at the end confirms that it was never made.
  server.serve("/game/kept.bin", "never asked for");
  test::write_file(game / "kept.bin.download", content);  // a complete earlier transfer
  // wire is the amount that progress must show at the end, which can differ from what the manifest
  // led the run to expect at the start.
  struct Case {
    std::string path;
    bool compressed;
    std::optional<std::uint64_t> compressed_size;
    std::uint64_t wire;
  };
  // In the second case the manifest gives no packed size. In the third it gives one, but the copy
  // is missing, so the total has to change to the 305000 bytes of the plain file. In the last
  // nothing crosses the network, yet the bytes already on disk count as transferred.
  const Case cases[] = {
      {"stated.bin", true, packed.size(), packed.size()},
      {"unstated.bin", true, std::nullopt, packed.size()},
      {"missing-copy.bin", true, packed.size(), content.size()},
      {"kept.bin", false, std::nullopt, content.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto e = entry(c.path, content);
    e.compressed = c.compressed;
    e.compressed_size = c.compressed_size;
    const auto out = run(e);
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(shared.progress->downloaded(), c.wire);
    EXPECT_EQ(shared.progress->total_bytes, c.wire);
    std::optional<ev::TransferLabels> last;
    // The log keeps growing over all cases, so the search runs to the end and keeps the last
    // label, which belongs to the run just made.
    for (const auto& ev : log.events())
      if (auto* l = std::get_if<ev::TransferLabels>(&ev)) last = *l;
    ASSERT_TRUE(last.has_value());
    const std::string both = format_size(c.wire) + " / " + format_size(c.wire);
    EXPECT_NE(last->transfer_text.find(both), std::string::npos) << last->transfer_text;
  }
  EXPECT_EQ(server.count("/game/kept.bin"), 0);
}

// The transfer text says what it counts, in the player's language.
// "bytes=a-b,c-d" -> ranges; empty for anything else.
std::vector<std::pair<std::size_t, std::size_t>> ranges_of(const std::string& header) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (!header.starts_with("bytes=")) return out;
  std::string_view rest(header);
  rest.remove_prefix(6);
  while (!rest.empty()) {
    // For "0-99,200-299" the first pass cuts at the comma and stores (0, 99), the second finds no
    // comma, takes the rest and stores (200, 299). An emptied rest ends the loop.
    const auto comma = rest.find(',');
    const auto item = rest.substr(0, comma);
    const auto dash = item.find('-');
    out.emplace_back(std::stoull(std::string(item.substr(0, dash))), std::stoull(std::string(item.substr(dash + 1))));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

// One part of a multipart/byteranges body, with its delimiter line.
std::string byteranges_part(const std::string& content, std::size_t a, std::size_t b, bool corrupt = false) {
  std::string bytes = content.substr(a, b - a + 1);
  if (corrupt) bytes[bytes.size() / 2] ^= 0x55;
  return fmt::format("\r\n--B0UND\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes {}-{}/{}\r\n\r\n",
                     a, b, content.size()) +
         bytes;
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
  if (ranges.size() == 1) {
    const auto [a, b] = ranges[0];
    std::string bytes = content.substr(a, b - a + 1);
    if (corrupt) bytes[bytes.size() / 2] ^= 0x55;
    c.respond(206, "Partial Content", bytes, {{"Content-Range", fmt::format("bytes {}-{}/{}", a, b, content.size())}});
    return;
  }
  std::string body;
  for (const auto& [a, b] : ranges) body += byteranges_part(content, a, b, corrupt);
  body += "\r\n--B0UND--\r\n";
  c.respond(206, "Partial Content", body, {{"Content-Type", "multipart/byteranges; boundary=B0UND"}});
}

// More than any bound of the client: a client that reads everything stops
// here, so an unbounded reading fails in seconds instead of running for ever.
constexpr std::uint64_t kHostileCap = 256ull << 20;

// Writes `head`, then `piece(0)`, `piece(1)`, ... until a piece is empty, the
// client hangs up or kHostileCap bytes went out; `sent` counts the bytes, in
// writes of at most 64 KiB so that a long piece counts what went out of it.
void write_until_hang_up(test::RawConnection& c, const std::string& head,
                         const std::function<std::string(std::size_t)>& piece, std::atomic<std::uint64_t>& sent) {
  auto write = [&](std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
      const auto block = bytes.substr(at, 65536);
      if (!c.write(block)) return false;
      sent += block.size();
    }
    return true;
  };
  if (!write(head)) return;
  for (std::size_t i = 0; sent < kHostileCap; ++i) {
    const auto bytes = piece(i);
    if (bytes.empty() || !write(bytes)) return;
  }
}

// How the mirror treats range requests: correct parts, parts with a changed byte, or the whole
// file with a 200. Requests without a range get the right file in all three modes.
enum class Mirror { Honest, Corrupt, IgnoreRange };

// Delta updates of one file against honest, broken and hostile mirrors: each
// case ends with the right file, through the chunks or through the whole-file
// path.
class DeltaUpdate : public UpdateFile {
 protected:
  void SetUp() override {
    UpdateFile::SetUp();
    make_release(600000);
  }
  // An old copy of `size` bytes and the new release: bytes changed, inserted
  // and removed in three places.
  void make_release(std::size_t size) {
    old_content = test::random_bytes(size, 11);
    new_content = old_content;
    new_content.replace(100000, 3000, test::random_bytes(3000, 12));
    new_content.insert(300000, test::random_bytes(4000, 13));
    new_content.erase(500000, 2500);
    index_bytes = index_of(new_content);
  }
  void TearDown() override {
    expect_no_temp_files();
    UpdateFile::TearDown();
  }

  std::string index_of(const std::string& content) {
    // index_file reads from disk, so the content is written first, to a place that is neither in
    // the game folder nor in the watched folder beside it. Each call overwrites the previous
    // source.
    const auto p = tmp.path() / "index-src";
    test::write_file(p, content);
    auto idx = index_file(p);
    EXPECT_TRUE(idx.has_value());
    return serialize_chunk_index(*idx);
  }

  FileEntry delta_entry() {
    auto e = test::file_entry("data/pack.bin", new_content.size(), test::sha256_hex(new_content));
    // The manifest names the index by its digest. Tests that serve another index change this field
    // or leave it alone, depending on whether the index should count as signed.
    e.chunk_index_sha256 = test::sha256_hex(index_bytes);
    return e;
  }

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
    fs::remove_all(game / "data");
    if (c.old_copy) test::write_file(game / "data" / "pack.bin", old_content);
    if (c.temp_prefix) test::write_file(game / "data" / "pack.bin.download", new_content.substr(0, c.temp_prefix));
    std::mutex mu;
    std::vector<std::string> ranges;
    server.route("/game/data/pack.bin.chunks",
                 [&](const test::RawRequest&, test::RawConnection& conn) { conn.respond(200, "OK", index_bytes); });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      {
        std::lock_guard lock(mu);
        ranges.push_back(req.header("range"));
      }
      answer_ranges(req, conn, new_content);
    });
    const test::HandlersDone handlers_done{server};
    const auto out = run(delta_entry());
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    ASSERT_EQ(ranges.size(), 1u);
    std::size_t fetched = 0;
    for (const auto& [a, b] : ranges_of(ranges[0])) fetched += b - a + 1;
    EXPECT_GT(fetched, 0u);
    // With an old copy only the edited chunks; with a prefix alone the rest
    // of the file from the last whole chunk of the prefix on.
    EXPECT_LE(fetched, c.old_copy ? new_content.size() / 4 : new_content.size() - c.temp_prefix + 65536);
    bool logged = false;
    for (const auto& line : log.log_lines())
      logged = logged || line.starts_with("Дельта-обновление data/pack.bin: по сети");
    EXPECT_TRUE(logged);
    // The phase counts bytes on the wire and ends with done equal to total.
    std::lock_guard lock(shared.progress->mu);
    EXPECT_EQ(shared.progress->downloaded_bytes, shared.progress->total_bytes);
    EXPECT_LT(shared.progress->total_bytes, fetched + index_bytes.size() + 2000);
  }
}

TEST_F(DeltaUpdate, HostileOrBrokenMirrorsFallBackToTheWholeFile) {
  const std::string beyond = [&] {
    // Signed, but its chunks run past the end of the file.
    auto idx = parse_chunk_index(index_bytes, new_content.size());
    idx->chunks.back().length += 10;
    idx->file_size += 10;
    auto text = serialize_chunk_index(*idx);
    // The header's file size back at the manifest's size.
    const auto size = new_content.size();
    for (std::size_t i = 0; i < 8; ++i) text[20 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    return text;
  }();
  const std::string false_match = [&] {
    // Signed, but its first chunk's XXH3 is that of the second: the old
    // copy's second chunk is taken for the first, and only the file's
    // SHA-256 from the manifest tells.
    auto idx = parse_chunk_index(index_bytes, new_content.size());
    idx->chunks[0].xxh128 = idx->chunks[1].xxh128;
    return serialize_chunk_index(*idx);
  }();
  const struct {
    const char* name;
    std::string served_index;
    std::string signed_index;  // whose digest the manifest names
    Mirror server;
    std::string old;
    std::string why;
  } cases[] = {
      {"index not in the signed manifest", index_of(test::random_bytes(new_content.size(), 77)), index_bytes,
       Mirror::Honest, old_content, "индекс блоков не совпадает с подписанным манифестом"},
      {"chunk with wrong bytes", index_bytes, index_bytes, Mirror::Corrupt, old_content, "не совпал с индексом"},
      {"index claims chunks beyond the file", beyond, beyond, Mirror::Honest, old_content,
       "блоки индекса выходят за конец файла"},
      {"chunk matched by XXH3 alone", false_match, false_match, Mirror::Honest, old_content,
       "собранный файл не совпал с манифестом"},
      {"old copy of unrelated bytes", index_bytes, index_bytes, Mirror::Honest, test::random_bytes(600000, 99),
       "на диске нет ни одного общего блока"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(game / "data" / "pack.bin", c.old);
    server.route("/game/data/pack.bin.chunks",
                 [&](const test::RawRequest&, test::RawConnection& conn) { conn.respond(200, "OK", c.served_index); });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      if (c.server == Mirror::IgnoreRange || req.header("range").empty()) {
        conn.respond(200, "OK", new_content);
        return;
      }
      answer_ranges(req, conn, new_content, c.server == Mirror::Corrupt);
    });
    const test::HandlersDone handlers_done{server};
    auto e = delta_entry();
    e.chunk_index_sha256 = test::sha256_hex(c.signed_index);
    const auto out = run(e);
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    bool logged = false;
    for (const auto& line : log.log_lines())
      logged = logged || (line.starts_with("Дельта-обновление data/pack.bin невозможно (") &&
                          line.find(c.why) != std::string::npos);
    EXPECT_TRUE(logged) << c.why;
    std::lock_guard lock(shared.progress->mu);
    EXPECT_EQ(shared.progress->downloaded_bytes, shared.progress->total_bytes);
  }
}

// Mirrors that serve single ranges only, or none: the delta still fetches
// about the changed chunks (fewer ranges per request, down to one), a 200 to a
// single range is read as the whole file instead of asked for again, and what
// the mirror accepts is remembered for the next file.
TEST_F(DeltaUpdate, MirrorsThatLimitRangesStillGetOnlyTheChangedBytes) {
  using Handler = std::function<void(const test::RawRequest&, test::RawConnection&)>;
  const auto content = [this] { return new_content; };
  const struct {
    const char* name;
    Handler answer;
    std::size_t learned;  // ranges per request remembered for the mirror
  } cases[] = {
      {"several ranges refused with 200 and the whole file",
       [&](const test::RawRequest& req, test::RawConnection& conn) {
         if (ranges_of(req.header("range")).size() > 1) {
           conn.respond(200, "OK", content());
           return;
         }
         answer_ranges(req, conn, content());
       },
       1},
      {"first range only",
       [&](const test::RawRequest& req, test::RawConnection& conn) {
         const auto ranges = ranges_of(req.header("range"));
         if (ranges.size() > 1) {
           const auto [a, b] = ranges[0];
           conn.respond(206, "Partial Content", std::string_view(new_content).substr(a, b - a + 1),
                        {{"Content-Range", fmt::format("bytes {}-{}/{}", a, b, new_content.size())}});
           return;
         }
         answer_ranges(req, conn, content());
       },
       1},
      {"416 for more than one range",
       [&](const test::RawRequest& req, test::RawConnection& conn) {
         if (ranges_of(req.header("range")).size() > 1) {
           conn.respond(416, "Range Not Satisfiable", "",
                        {{"Content-Range", fmt::format("bytes */{}", new_content.size())}});
           return;
         }
         answer_ranges(req, conn, content());
       },
       1},
      {"no ranges at all (Accept-Ranges: none)",
       [&](const test::RawRequest&, test::RawConnection& conn) {
         conn.respond(200, "OK", content(), {{"Accept-Ranges", "none"}});
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shared.range_support = std::make_shared<RangeSupport>(kRangesPerRequest);
    std::mutex mu;
    std::vector<std::string> ranges;
    int index_requests = 0;
    server.route("/game/data/pack.bin.chunks", [&](const test::RawRequest&, test::RawConnection& conn) {
      {
        std::lock_guard lock(mu);
        ++index_requests;
      }
      conn.respond(200, "OK", index_bytes);
    });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      {
        std::lock_guard lock(mu);
        ranges.push_back(req.header("range"));
      }
      c.answer(req, conn);
    });
    const test::HandlersDone handlers_done{server};
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first file" : "the next file on the same mirror");
      test::write_file(game / "data" / "pack.bin", old_content);
      {
        std::lock_guard lock(mu);
        ranges.clear();
        index_requests = 0;
      }
      const auto out = run(delta_entry());
      ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
      ASSERT_TRUE(server.wait_idle(std::chrono::seconds(10)));
      EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
      for (const auto& line : log.log_lines())
        EXPECT_FALSE(line.starts_with("Дельта-обновление data/pack.bin невозможно")) << line;
      EXPECT_EQ(shared.range_support->per_request(server.base_url()), c.learned);
      std::lock_guard lock(mu);
      // Never a second request for the whole file.
      EXPECT_LE(std::count(ranges.begin(), ranges.end(), std::string()), 1);
      if (c.learned == 0) {
        // The whole file once (after one refused request for several
        // ranges); the next file asks for no index and no range.
        if (round == 0) {
          EXPECT_TRUE(log.has_log_line(
              "Сервер не поддерживает запросы диапазонов: data/pack.bin получен целиком из ответа 200, по сети " +
              format_size(new_content.size() + index_bytes.size())));
        }
        EXPECT_LE(ranges.size(), round == 0 ? 2u : 1u);
        EXPECT_EQ(ranges_of(ranges.back()).size(), round == 0 ? 1u : 0u);
        if (round == 1) {
          EXPECT_EQ(index_requests, 0);
          EXPECT_EQ(ranges.at(0), "");
        }
        continue;
      }
      for (const auto& r : ranges) EXPECT_FALSE(r.empty());
      std::size_t multi = 0;
      for (const auto& r : ranges) multi += ranges_of(r).size() > 1;
      // One refused request for several ranges at most, and none once known.
      EXPECT_LE(multi, round == 0 ? 1u : 0u);
      EXPECT_GE(ranges.size(), 3u);
      // Client-side bytes: only the changed chunks.
      EXPECT_LT(shared.progress->downloaded_bytes, new_content.size() / 4);
    }
  }
}

TEST_F(DeltaUpdate, WithoutAnythingOnDiskNoIndexIsFetched) {
  server.route("/game/data/pack.bin",
               [&](const test::RawRequest& req, test::RawConnection& conn) { answer_ranges(req, conn, new_content); });
  const test::HandlersDone handlers_done{server};
  const auto out = run(delta_entry());
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(server.count("/game/data/pack.bin.chunks"), 0);
  EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
}

TEST_F(DeltaUpdate, AnIndexTheCheckFetchedIsNotFetchedAgain) {
  test::write_file(game / "data" / "pack.bin", old_content);
  server.route("/game/data/pack.bin",
               [&](const test::RawRequest& req, test::RawConnection& conn) { answer_ranges(req, conn, new_content); });
  const test::HandlersDone handlers_done{server};
  const auto e = delta_entry();
  shared.chunk_indexes = std::make_shared<ChunkIndexStore>();
  shared.chunk_indexes->put(*e.chunk_index_sha256,
                            std::make_shared<const ChunkIndex>(parse_chunk_index(index_bytes, e.size).value()));
  const auto out = run(e);
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(server.count("/game/data/pack.bin.chunks"), 0);
  EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
  bool logged = false;
  for (const auto& line : log.log_lines())
    logged = logged || line.starts_with("Дельта-обновление data/pack.bin: по сети");
  EXPECT_TRUE(logged);
}

// A mirror that encodes what it serves without being asked (a CDN that gzips
// game files or the index): whole bodies are decoded before the size and
// digest checks; an encoded answer to a range request counts as "ranges not
// supported", so the file then comes whole, decoded.
TEST_F(DeltaUpdate, EncodedAnswersAreDecodedAndEncodedRangesAreNotUsed) {
  const struct {
    const char* name;
    const char* encoding;
    bool index, whole, ranges;  // which answers come encoded
    bool delta;                 // the file came as chunks
  } cases[] = {
      {"gzip on the index", "gzip", true, false, false, true},
      {"deflate on the index", "deflate", true, false, false, true},
      {"gzip on whole files", "gzip", false, true, false, true},
      {"gzip on everything", "gzip", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(game / "data" / "pack.bin", old_content);
    shared.range_support = std::make_shared<RangeSupport>(kRangesPerRequest);
    const bool deflate = std::string_view(c.encoding) == "deflate";
    std::atomic<int> whole_requests{0};
    server.route("/game/data/pack.bin.chunks", [&](const test::RawRequest&, test::RawConnection& conn) {
      if (c.index)
        conn.respond(200, "OK", test::gzip_compress(index_bytes, deflate), {{"Content-Encoding", c.encoding}});
      else conn.respond(200, "OK", index_bytes);
    });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      const auto ranges = ranges_of(req.header("range"));
      if (ranges.empty()) {
        ++whole_requests;
        if (c.whole)
          conn.respond(200, "OK", test::gzip_compress(new_content, deflate), {{"Content-Encoding", c.encoding}});
        else conn.respond(200, "OK", new_content);
        return;
      }
      if (!c.ranges) {
        answer_ranges(req, conn, new_content);
        return;
      }
      const auto [a, b] = ranges[0];
      conn.respond(206, "Partial Content", test::gzip_compress(new_content.substr(a, b - a + 1), deflate),
                   {{"Content-Encoding", c.encoding},
                    {"Content-Range", fmt::format("bytes {}-{}/{}", a, b, new_content.size())}});
    });
    const test::HandlersDone handlers_done{server};
    auto e = delta_entry();
    const auto out = run(e);
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    EXPECT_EQ(whole_requests.load(), c.delta ? 0 : 1);
    EXPECT_EQ(shared.range_support->per_request(server.base_url()), c.ranges ? 0u : kRangesPerRequest);
    // And the whole file alone, encoded, with nothing on disk.
    fs::remove_all(game / "data");
    if (c.whole) {
      const auto plain = run(e);
      ASSERT_EQ(plain.kind, FileOutcomeKind::Done) << plain.message;
      EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    }
  }
}

// A partial download resumed from a mirror that encodes its answer to the
// Range request: that answer is not appended; the file comes from its start.
TEST_F(UpdateFile, AnEncodedAnswerToAResumeStartsTheFileAfresh) {
  const auto content = test::random_bytes(100000, 21);
  test::write_file(game / "a.bin.download", content.substr(0, 40000));
  server.route("/game/a.bin", [&](const test::RawRequest& req, test::RawConnection& c) {
    const auto range = req.header("range");
    const std::string body = range.empty() ? content : content.substr(std::stoull(range.substr(6)));
    c.respond(range.empty() ? 200 : 206, range.empty() ? "OK" : "Partial Content", test::gzip_compress(body),
              {{"Content-Encoding", "gzip"}});
  });
  const test::HandlersDone handlers_done{server};
  const auto out = run(entry("a.bin", content));
  ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
  EXPECT_EQ(test::read_file(game / "a.bin"), content);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests().at(0).header("range"), "bytes=40000-");
  EXPECT_EQ(server.requests().at(1).header("range"), "");
  EXPECT_EQ(server.requests().at(1).header("accept-encoding"), "identity");
}

// A mirror that is busy when the chunks are asked for (503, 429, 500): the
// attempt fails and the next one asks for the chunks again, after the wait the
// mirror named; the file never comes whole.
TEST_F(DeltaUpdate, ABusyMirrorIsAskedForTheChunksAgain) {
  const struct {
    int status;
    const char* retry_after;  // "" : none
  } cases[] = {{503, "1"}, {429, "1"}, {500, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    test::write_file(game / "data" / "pack.bin", old_content);
    std::atomic<int> range_requests{0}, whole_requests{0};
    std::mutex mu;
    std::vector<std::chrono::steady_clock::time_point> at;
    server.route("/game/data/pack.bin.chunks",
                 [&](const test::RawRequest&, test::RawConnection& conn) { conn.respond(200, "OK", index_bytes); });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      if (req.header("range").empty()) {
        ++whole_requests;
      } else {
        {
          std::lock_guard lock(mu);
          at.push_back(std::chrono::steady_clock::now());
        }
        if (++range_requests == 1) {
          std::vector<std::pair<std::string, std::string>> headers;
          if (*c.retry_after) headers.emplace_back("Retry-After", c.retry_after);
          conn.respond(c.status, "Busy", "", headers);
          return;
        }
      }
      answer_ranges(req, conn, new_content);
    });
    const test::HandlersDone handlers_done{server};
    const auto out = run(delta_entry());
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    EXPECT_EQ(whole_requests.load(), 0);
    std::lock_guard lock(mu);
    ASSERT_GE(at.size(), 2u);
    if (*c.retry_after) { EXPECT_GE(at[1] - at[0], std::chrono::milliseconds(900)); }
  }
}

// An index that fails in passing is asked for again, in the check and in the
// download, as a file is; one the mirror does not have is not.
TEST_F(DeltaUpdate, APassingIndexFailureIsRetried) {
  const struct {
    const char* name;
    int failures;  // answers before the index
    bool cut;      // a body broken off half way instead of a 503
    bool missing;  // 404 every time
    int requests;  // index requests of the download
    bool delta;    // the file came as chunks
  } cases[] = {
      {"one 503", 1, false, false, 2, true},
      {"two 503s", 2, false, false, 3, true},
      {"one broken transfer", 1, true, false, 2, true},
      {"three 503s", 3, false, false, 3, false},
      {"404", 0, false, true, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(game / "data" / "pack.bin", old_content);
    std::atomic<int> index_requests{0}, whole_requests{0};
    std::atomic<bool> check_phase{true};
    server.route("/game/data/pack.bin.chunks", [&](const test::RawRequest&, test::RawConnection& conn) {
      // The check meets the same fault once.
      const int n = check_phase ? 0 : ++index_requests;
      if (c.missing) {
        conn.respond(404, "Not Found", "");
      } else if (check_phase || n <= c.failures) {
        if (c.cut) {
          conn.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(index_bytes.size()) + "\r\n\r\n");
          conn.write(std::string_view(index_bytes).substr(0, index_bytes.size() / 2));
        } else {
          conn.respond(503, "Service Unavailable", "busy");
        }
      } else {
        conn.respond(200, "OK", index_bytes);
      }
    });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      if (req.header("range").empty()) ++whole_requests;
      answer_ranges(req, conn, new_content);
    });
    const test::HandlersDone handlers_done{server};
    const auto e = delta_entry();
    shared.chunk_indexes = std::make_shared<ChunkIndexStore>();
    const auto fetch = chunk_index_fetch(*ctx, ctx->source(), "", shared.chunk_indexes);
    EXPECT_EQ(fetch(e), nullptr);
    // Only an index the mirror does not have is written off by the check.
    EXPECT_EQ(shared.chunk_indexes->unusable(*e.chunk_index_sha256), c.missing);
    check_phase = false;
    const auto out = run(e);
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    EXPECT_EQ(index_requests.load(), c.missing ? 0 : c.requests);
    EXPECT_EQ(whole_requests.load(), c.delta ? 0 : 1);
  }
}

// A mirror too busy for the chunk index asks for a pause with Retry-After:
// the index is asked for again only after it, and the file still comes as
// chunks; a cancel ends the longest pause.
TEST_F(DeltaUpdate, RetryAfterOnTheIndexIsHonouredAndTheDeltaStillUsed) {
  for (const int status : {503, 429}) {
    SCOPED_TRACE(status);
    test::write_file(game / "data" / "pack.bin", old_content);
    std::mutex mu;
    std::vector<std::chrono::steady_clock::time_point> at;
    std::atomic<int> whole_requests{0};
    server.route("/game/data/pack.bin.chunks", [&](const test::RawRequest&, test::RawConnection& conn) {
      std::size_t n;
      {
        std::lock_guard lock(mu);
        at.push_back(std::chrono::steady_clock::now());
        n = at.size();
      }
      if (n == 1) conn.respond(status, "Busy", "", {{"Retry-After", "2"}});
      else conn.respond(200, "OK", index_bytes);
    });
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      if (req.header("range").empty()) ++whole_requests;
      answer_ranges(req, conn, new_content);
    });
    shared.chunk_indexes = std::make_shared<ChunkIndexStore>();
    const auto out = run(delta_entry());
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    EXPECT_EQ(whole_requests.load(), 0);
    std::lock_guard lock(mu);
    ASSERT_EQ(at.size(), 2u);
    // The retry pause of these tests is 1 ms: the wait is the server's.
    EXPECT_GE(at[1] - at[0], std::chrono::milliseconds(1900));
    bool delta = false;
    for (const auto& line : log.log_lines())
      delta = delta || line.starts_with("Дельта-обновление data/pack.bin: по сети");
    EXPECT_TRUE(delta);
  }

  // An hour is cut to a minute, and a cancel ends even that.
  test::write_file(game / "data" / "pack.bin", old_content);
  std::atomic<int> index_requests{0};
  server.route("/game/data/pack.bin.chunks", [&](const test::RawRequest&, test::RawConnection& conn) {
    ++index_requests;
    conn.respond(503, "Service Unavailable", "", {{"Retry-After", "3600"}});
  });
  shared.chunk_indexes = std::make_shared<ChunkIndexStore>();
  const auto flag = ctx->cancel;
  std::thread canceller([&] {
    while (index_requests == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    *flag = true;
  });
  const auto started = std::chrono::steady_clock::now();
  const auto out = run(delta_entry());
  canceller.join();
  EXPECT_EQ(out.kind, FileOutcomeKind::Fatal) << out.message;
  EXPECT_EQ(out.message, std::string(kCancelledMessage));
  EXPECT_EQ(index_requests.load(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Answers to range requests that never end, or carry more than was asked
// for: each is read no further than its ranges can hold (plus the headers of
// their parts), and the file then comes whole.
TEST_F(DeltaUpdate, OverlongRangeAnswersEndAsFailuresAndTheFileComesWhole) {
  make_release(6u << 20);
  const auto size = new_content.size();
  const std::string multipart_head =
      "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=B0UND\r\nConnection: close\r\n\r\n";
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  // The honest multipart body for `ranges`.
  auto honest = [&](const Ranges& ranges) {
    std::string body;
    for (const auto& [a, b] : ranges) body += byteranges_part(new_content, a, b);
    return body + "\r\n--B0UND--\r\n";
  };
  const std::string too_long = "ответ на запрос диапазонов длиннее ";
  const struct {
    const char* name;
    // Writes the answer to a request for `ranges`.
    std::function<void(const Ranges&, test::RawConnection&, std::atomic<std::uint64_t>&)> answer;
    std::vector<std::string> why;  // any of these, in the fallback line
  } cases[] = {
      {"multipart answer that repeats its first part for ever",
       [&](const Ranges& r, test::RawConnection& c, std::atomic<std::uint64_t>& sent) {
         const auto first = byteranges_part(new_content, r[0].first, r[0].second);
         write_until_hang_up(
             c, multipart_head, [&](std::size_t) { return first; }, sent);
       },
       // Whichever comes first: one part more than asked for, or more bytes.
       {"в ответе больше частей, чем запрошено диапазонов", too_long}},
      {"correct multipart answer, then an endless epilogue",
       [&](const Ranges& r, test::RawConnection& c, std::atomic<std::uint64_t>& sent) {
         const auto body = honest(r);
         write_until_hang_up(
             c, multipart_head, [&](std::size_t i) { return i == 0 ? body : std::string(65536, '\n'); }, sent);
       },
       {"лишние данные после конца ответа"}},
      {"multipart answer announcing a gigabyte",
       [&](const Ranges& r, test::RawConnection& c, std::atomic<std::uint64_t>& sent) {
         const auto body = honest(r);
         write_until_hang_up(
             c,
             "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=B0UND\r\n"
             "Content-Length: 1073741824\r\n\r\n",
             [&](std::size_t i) { return i == 0 ? body : std::string(65536, '\n'); }, sent);
       },
       {too_long}},
      {"single part holding the whole file",
       [&](const Ranges&, test::RawConnection& c, std::atomic<std::uint64_t>& sent) {
         write_until_hang_up(
             c,
             fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-{}/{}\r\nContent-Length: {}\r\n"
                         "Connection: close\r\n\r\n",
                         size - 1, size, size),
             [&](std::size_t i) { return i == 0 ? new_content : std::string(); }, sent);
       },
       {too_long}},
      {"single part of the first range that goes on without end",
       [&](const Ranges& r, test::RawConnection& c, std::atomic<std::uint64_t>& sent) {
         const auto [a, b] = r[0];
         write_until_hang_up(
             c,
             fmt::format("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes {}-{}/{}\r\nConnection: close\r\n\r\n",
                         a, b, size),
             [&](std::size_t i) { return i == 0 ? new_content.substr(a, b - a + 1) : std::string(65536, ' '); }, sent);
       },
       {"сервер прислал больше байт, чем в диапазоне"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game / "data");
    test::write_file(game / "data" / "pack.bin", old_content);
    const auto lines_before = log.log_lines().size();
    const auto range_sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    server.route("/game/data/pack.bin.chunks",
                 [&](const test::RawRequest&, test::RawConnection& conn) { conn.respond(200, "OK", index_bytes); });
    server.route("/game/data/pack.bin", [&, range_sent](const test::RawRequest& req, test::RawConnection& conn) {
      const auto ranges = ranges_of(req.header("range"));
      if (ranges.empty()) {
        conn.respond(200, "OK", new_content);
        return;
      }
      c.answer(ranges, conn, *range_sent);
    });
    const test::HandlersDone handlers_done{server};
    const auto out = run(delta_entry());
    // The server has seen the client hang up and counted all it sent.
    ASSERT_TRUE(server.wait_idle(std::chrono::seconds(20)));
    ASSERT_EQ(out.kind, FileOutcomeKind::Done) << out.message;
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    bool fell_back = false, took_delta = false;
    const auto lines = log.log_lines();
    for (std::size_t i = lines_before; i < lines.size(); ++i) {
      const auto& line = lines[i];
      took_delta = took_delta || line.starts_with("Дельта-обновление data/pack.bin: по сети");
      if (line.starts_with("Дельта-обновление data/pack.bin невозможно ("))
        for (const auto& why : c.why) fell_back = fell_back || line.find(why) != std::string::npos;
    }
    EXPECT_TRUE(fell_back);
    EXPECT_FALSE(took_delta);
    // What the server got out before the client hung up: the changed chunks
    // and what the sockets' buffers hold, far from the endless answer.
    EXPECT_LT(range_sent->load(), 2 * size) << range_sent->load();
    std::lock_guard lock(shared.progress->mu);
    EXPECT_EQ(shared.progress->downloaded_bytes, shared.progress->total_bytes);
    EXPECT_EQ(shared.progress->total_bytes, size);
  }
}

// A chunk index is read no further than its own header allows, and not at
// all past what a file of the entry's size can have: a mirror that sends one
// without end costs a few bytes, not a twentieth of the file.
TEST_F(UpdateFile, ChunkIndexIsReadNoFurtherThanTheEntryAllows) {
  const std::uint64_t file_size = 1ull << 30;  // as the signed entry says; no such file is sent
  // The header of an index of that file with `count` chunks.
  auto header = [&](std::uint32_t count) {
    ChunkIndex idx;
    idx.file_size = file_size;
    auto text = serialize_chunk_index(idx);
    for (std::size_t i = 0; i < 4; ++i) text[28 + i] = static_cast<char>((count >> (8 * i)) & 0xff);
    return text;
  };
  const std::string endless_head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  const struct {
    const char* name;
    std::string head;   // the status line and headers
    std::string start;  // the body's first bytes, then records without end
    std::string error;
  } cases[] = {
      {"no index at all", endless_head, "", "индекс блоков: не индекс блоков"},
      {"header of 64 KiB chunks, then records without end", endless_head, header(16384),
       "индекс блоков: длиннее 852000 байт"},
      {"header claiming more chunks than the file can have", endless_head, header(1u << 20 | 2),
       "индекс блоков: 1048578 блоков не могут составить файл 1073741824 байт"},
      {"announced length beyond any index of the file",
       "HTTP/1.1 200 OK\r\nContent-Length: 1099511627776\r\nConnection: close\r\n\r\n", header(16384),
       fmt::format("индекс блоков: длиннее {} байт", chunk_index_size_limit(file_size))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    const std::string path = fmt::format("/index-{}.chunks", static_cast<const void*>(&c));
    server.route(path, [&c, sent](const test::RawRequest&, test::RawConnection& conn) {
      const std::string record(52 * 1024, '\x01');
      write_until_hang_up(
          conn, c.head, [&](std::size_t i) { return i == 0 ? c.start + record : record; }, *sent);
    });
    const test::HandlersDone handlers_done{server};
    const auto got = fetch_chunk_index(ctx->http, server.base_url() + path, std::string(64, '0'), file_size,
                                       std::chrono::seconds(3), [] { return false; });
    ASSERT_TRUE(server.wait_idle(std::chrono::seconds(20)));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    // Any index the entry allows is 52 MiB long; these stop at a few.
    EXPECT_LT(sent->load(), 16ull << 20) << sent->load();
  }
}

// An index that could not be had is not fetched again in the file's later
// cycles, whether the download or the check met it first.
TEST_F(DeltaUpdate, AnUnusableIndexIsFetchedOncePerRun) {
  const struct {
    const char* name;
    bool check_met_it;
    std::function<void(test::RawConnection&, std::atomic<std::uint64_t>&)> index;
  } cases[] = {
      {"index without end, met by the download", false,
       [](test::RawConnection& c, std::atomic<std::uint64_t>& sent) {
         write_until_hang_up(
             c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", [](std::size_t) { return std::string(65536, 'x'); },
             sent);
       }},
      {"index of another release, met by the check", true,
       [this](test::RawConnection& c, std::atomic<std::uint64_t>&) {
         c.respond(200, "OK", index_of(test::random_bytes(new_content.size(), 5)));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(game / "data");
    test::write_file(game / "data" / "pack.bin", old_content);
    const auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::atomic<int> index_requests{0}, whole_requests{0};
    server.route("/game/data/pack.bin.chunks", [&, sent](const test::RawRequest&, test::RawConnection& conn) {
      ++index_requests;
      c.index(conn, *sent);
    });
    // The first cycle's three attempts get wrong bytes (other ones each time,
    // as a flaky network brings them); the second cycle the file.
    server.route("/game/data/pack.bin", [&](const test::RawRequest& req, test::RawConnection& conn) {
      if (!req.header("range").empty()) {
        answer_ranges(req, conn, new_content);
        return;
      }
      const int n = ++whole_requests;
      auto wrong = new_content;
      wrong[0] = static_cast<char>(wrong[0] ^ n);
      conn.respond(200, "OK", n <= 3 ? wrong : new_content);
    });
    const test::HandlersDone handlers_done{server};
    const auto e = delta_entry();
    SchedulerOptions options;
    options.processors = 4;
    options.retry_unit = std::chrono::milliseconds(1);
    options.verify_retry_pause = std::chrono::milliseconds(1);
    options.chunk_indexes = std::make_shared<ChunkIndexStore>();
    if (c.check_met_it) {
      const auto fetch = chunk_index_fetch(*ctx, ctx->source(), "", options.chunk_indexes);
      EXPECT_EQ(fetch(e), nullptr);
    }
    Manifest manifest;
    manifest.files = {e};
    const auto done = download_files(*ctx, manifest, {e}, options);
    ASSERT_TRUE(server.wait_idle(std::chrono::seconds(20)));
    ASSERT_TRUE(done.has_value()) << done.error();
    EXPECT_EQ(test::read_file(game / "data" / "pack.bin"), new_content);
    EXPECT_EQ(whole_requests.load(), 4);  // two cycles
    EXPECT_EQ(index_requests.load(), 1);
    EXPECT_LT(sent->load(), 16ull << 20);
  }
}

TEST(ReportProgress, TransferTextFromTheTranslatedTemplate) {
  test::EventLog log;
  DownloadProgress p(2048);
  p.transfer_template = i18n::translate("en", "launcherTransferProgress");
  p.add(1024);
  report_progress(p, log.sender(), "a/b.bin", 512, 1024, 0.0);
  const auto& tl = std::get<ev::TransferLabels>(log.events()[1]);
  // The amounts only: the window's caption names them.
  EXPECT_TRUE(tl.transfer_text.ends_with("/s  1.00 KB / 2.00 KB")) << tl.transfer_text;
  EXPECT_EQ(tl.transfer_text.find('{'), std::string::npos) << tl.transfer_text;
}

TEST(ReportProgress, PercentagesAndLabels) {
  test::EventLog log;
  DownloadProgress p(2048);
  p.add(1024);
  report_progress(p, log.sender(), "a/b.bin", 512, 1024, 2048.0);
  // A phase without bytes and a file without bytes, to check that neither division has a zero
  // below the line.
  DownloadProgress none(0);
  report_progress(none, log.sender(), "empty", 0, 0, 0.0);
  const auto& evs = log.events();
  // Three events for each of the two reports: 0 to 2 belong to the first, 3 to 5 to the second.
  ASSERT_EQ(evs.size(), 6u);
  const auto& pr = std::get<ev::Progress>(evs[0]);
  // The two percentages have different bases: 512 of 1024 bytes for the file, 1024 of 2048 for the
  // phase.
  EXPECT_FLOAT_EQ(pr.file_percent, 50.0f);
  EXPECT_FLOAT_EQ(pr.total_percent, 50.0f);
  const auto& tl = std::get<ev::TransferLabels>(evs[1]);
  EXPECT_EQ(tl.file_label, "a/b.bin");
  // No template was set on this counter, so the text ends right after the amounts, without the
  // wording the previous test expects.
  EXPECT_TRUE(tl.transfer_text.ends_with("/s  1.00 KB / 2.00 KB")) << tl.transfer_text;
  const auto& af = std::get<ev::ActiveFileProgress>(evs[2]);
  EXPECT_EQ(af.downloaded_text, "512 B / 1.00 KB");
  EXPECT_EQ(af.speed_text, "2.00 KB/s");
  EXPECT_FLOAT_EQ(af.percent, 50.0f);
  // No bytes in the phase: the phase is complete; an empty file is complete.
  EXPECT_FLOAT_EQ(std::get<ev::Progress>(evs[3]).total_percent, 100.0f);
  // The empty file counts as having a size of at least 1, which gives 0 of 1, and the label below
  // reads "0 B / 1 B" accordingly.
  EXPECT_FLOAT_EQ(std::get<ev::Progress>(evs[3]).file_percent, 0.0f);
  EXPECT_EQ(std::get<ev::ActiveFileProgress>(evs[5]).downloaded_text, "0 B / 1 B");
  // Taking 5000 from 1024 must stop at 0. The counter is unsigned, so a plain subtraction would
  // wrap round to a huge amount.
  p.subtract(5000);
  EXPECT_EQ(p.downloaded(), 0u);
}

// The leaves of a chunk tree come in as few requests as the mirror allows,
// whatever way it answers ranges.
TEST(RangeFetch, EveryWayOfAnsweringRangesGivesTheBytesOfEachRange) {
  const std::string content = test::random_bytes(20000, 31);
  const std::vector<ByteRange> wanted = {{0, 9}, {100, 1099}, {5000, 5000}, {19990, 19999}};
  enum class Way { Ranges, WholeFile, TooManyRanges, FirstRangeOnly };
  const struct {
    const char* what;
    Way way;
    int requests;
  } cases[] = {
      {"one multipart answer", Way::Ranges, 1},
      {"the whole file for ranges", Way::WholeFile, 1},
      {"416 for several ranges: halves, then one at a time", Way::TooManyRanges, 6},
      {"the first range of each request only", Way::FirstRangeOnly, 4},
  };
  for (const auto& c : cases) {
    test::RawHttpServer server;
    server.route("/leaves", [&](const test::RawRequest& req, test::RawConnection& conn) {
      const auto ranges = ranges_of(req.header("range"));
      switch (c.way) {
        case Way::Ranges: return answer_ranges(req, conn, content);
        case Way::WholeFile: return (void)conn.respond(200, "OK", content);
        case Way::TooManyRanges:
          if (ranges.size() > 1) return (void)conn.respond(416, "Range Not Satisfiable", "");
          return answer_ranges(req, conn, content);
        case Way::FirstRangeOnly: {
          const auto [a, b] = ranges.front();
          return (void)conn.respond(206, "Partial Content", content.substr(a, b - a + 1),
                                    {{"Content-Range", fmt::format("bytes {}-{}/{}", a, b, content.size())}});
        }
      }
    });
    net::HttpClient http;
    std::uint64_t wire = 0;
    RangeFetch f;
    f.http = &http;
    f.url = server.base_url() + "/leaves";
    f.file_length = content.size();
    f.count_wire = [&](std::uint64_t n) { wire += n; };
    auto got = fetch_ranges_to_memory(f, wanted);
    ASSERT_TRUE(got) << c.what << ": " << got.error().text;
    ASSERT_EQ(got->size(), wanted.size()) << c.what;
    for (std::size_t i = 0; i < wanted.size(); ++i)
      EXPECT_EQ((*got)[i], content.substr(wanted[i].first, wanted[i].length())) << c.what << " range " << i;
    EXPECT_EQ(server.count("/leaves"), c.requests) << c.what;
    EXPECT_GE(wire, 1021u) << c.what;
  }
}

TEST(RangeFetch, AnswersThatCannotBeUsedAreErrors) {
  const std::string content = test::random_bytes(4000, 32);
  const std::vector<ByteRange> wanted = {{10, 19}, {3000, 3099}};
  const struct {
    const char* what;
    int status;
    std::string content_range;  // for a single part; empty: multipart of another file
    std::string error;
    bool busy;
  } cases[] = {
      {"busy", 503, "", "HTTP 503 на запрос диапазонов", true},
      {"gone", 404, "", "HTTP 404 на запрос диапазонов", false},
      {"a range of another file", 206, "bytes 10-19/5000", "сервер прислал диапазон 10-19 другого файла", false},
      {"none of the ranges", 206, "bytes 20-29/4000", "ответ на запрос диапазонов не содержал ни одного из них", false},
  };
  for (const auto& c : cases) {
    test::RawHttpServer server;
    server.route("/leaves", [&](const test::RawRequest&, test::RawConnection& conn) {
      if (c.status != 206) return (void)conn.respond(c.status, "No", "");
      conn.respond(206, "Partial Content", std::string(10, 'x'), {{"Content-Range", c.content_range}});
    });
    net::HttpClient http;
    RangeFetch f;
    f.http = &http;
    f.url = server.base_url() + "/leaves";
    f.file_length = content.size();
    auto got = fetch_ranges_to_memory(f, wanted);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text, c.error) << c.what;
    EXPECT_EQ(got.error().busy, c.busy) << c.what;
  }
}

}  // namespace
}  // namespace launcher::patcher
