/*
 * Drives run_self_update against a pretend installation in temporary folders and judges it by the
 * files left behind, the returned error, the log and the host events. An offer names a source,
 * which is a test web server or a local folder; the bytes go to a staging file beside the
 * executable, are checked against the offer's digest, synced, renamed over the executable and
 * started. FakeInstall supplies the hooks for those last steps and records or refuses them. Fast
 * sources run straight through update(), while the trickling mirror needs SlowMirrorUpdate, which
 * runs the update on a thread and reads its events meanwhile. A SelfUpdateControl links the two
 * sides for cancelling and for keeping out a second run.
 */
#include "app/self_update.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "app/update_documents.h"
#include "app/version_check.h"
#include "app_test_util.h"
#include "core/i18n.h"
#include "core/messages.h"
#include "patcher/hashing.h"
#include "support/log_capture.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace launcher {
namespace {

using apptest::of_kind;
using apptest::read_file;
using apptest::TempDir;
using apptest::write_file;

// Gives the digest in lower-case hex, the form an offer must carry: the upper-case case further
// down is refused although its bytes are right.
std::string sha256_of(std::string_view bytes) {
  patcher::Sha256 h;
  h.update(bytes);
  return h.finish();
}

// A pretend installation: the "running executable" is a file in a folder, and
// the hooks that would replace it, start it and end the process only record.
struct FakeInstall {
  TempDir dir;
  TempDir tmp;
  // Built from dir, so dir has to stay declared before it: members are initialised in the order of
  // their declaration.
  std::filesystem::path exe = dir / "launcher";
  std::vector<std::filesystem::path> started;
  int exits = 0;
  std::optional<std::string> replace_error;
  std::optional<std::string> sync_error;
  std::vector<std::pair<std::filesystem::path, std::string>> synced;  // file, content when synced
  std::optional<std::string> start_error;

  FakeInstall() { write_file(exe, "old build"); }

  // The hooks capture this, so the FakeInstall must outlive the options and stay where it is. The
  // error fields are read when a hook runs, not here, so a test may set them before or after this
  // call.
  SelfUpdateOptions options() {
    SelfUpdateOptions o;
    o.platform.current_exe = [this]() -> std::expected<std::filesystem::path, std::string> { return exe; };
    o.platform.temp_dir = [this] { return tmp.path(); };
    o.platform.sync_file = [this](const std::filesystem::path& file) -> std::expected<void, std::string> {
      // Recorded before the error is looked at, with the content as it is at this moment. The
      // replace hook compares it with the file's later content, so bytes written after the sync
      // make the replacement fail.
      synced.emplace_back(file, read_file(file));
      if (sync_error) return std::unexpected(*sync_error);
      return {};
    };
    o.platform.replace_exe = [this](const std::filesystem::path& file) -> std::expected<void, std::string> {
      // The new build reaches the disk whole before it takes the old one's place.
      if (synced.empty() || synced.back() != std::pair{file, read_file(file)}) return std::unexpected("not synced");
      if (replace_error) return std::unexpected(*replace_error);
      // The rename takes the staging file away as it replaces the executable, which is why a
      // successful update leaves no staging file behind. With an error set, the hook returns
      // earlier and both files stay untouched.
      std::filesystem::rename(file, exe);
      return {};
    };
    o.platform.start_detached = [this](const std::filesystem::path& p) -> std::expected<void, std::string> {
      if (start_error) return std::unexpected(*start_error);
      started.push_back(p);
      return {};
    };
    // Unlike a real process end this returns, so run_self_update comes back to the test and the
    // count shows whether the end was asked for, and how often.
    o.platform.exit_process = [this] { ++exits; };
    return o;
  }
  // The staging file lies in the executable's own folder, not in tmp: a rename replaces a file in
  // one step only within one file system.
  std::filesystem::path staging() const { return dir / "launcher_update.download.exe"; }
};

struct Outcome {
  std::expected<void, std::string> result;
  std::vector<ev::ShowMessage> dialogs;
};

// Runs the update to its end on the calling thread and only then drains the channel, so the events
// wait there meanwhile. Tests that change the options call run_self_update themselves, because
// this helper takes them fresh from the install.
Outcome update(FakeInstall& install, const UpdaterVersionInfo& offer) {
  auto [tx, rx] = make_channel<HostEvent>();
  Outcome out{run_self_update(offer, "en", tx, install.options()), {}};
  out.dialogs = of_kind<ev::ShowMessage>(apptest::drain(rx));
  return out;
}

// Takes the base before the digest, while the aggregate holds the digest before the base. The
// version is fixed at 2.0.0, which the expected log texts repeat, and no size is stated; a test
// that needs one sets it afterwards.
UpdaterVersionInfo offer_for(std::string url, std::string base, std::string sha) {
  return UpdaterVersionInfo{"2.0.0", std::move(url), std::move(sha), "", std::move(base)};
}

TEST(SelfUpdate, ReplacesStartsAndEndsFromAWebSource) {
  const std::string build = "new build\x01\x02 bytes";
  test::TestServer server;
  server.http().Get("/rel/updater/Launcher.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(build, "application/octet-stream");
  });
  server.start();
  FakeInstall install;
  // The leftover must be overwritten and not appended to: with its 14 bytes still in front, the
  // digest of the staging file would not match.
  write_file(install.staging(), "stale leftover");

  test::LogCapture cap(log::kSelfUpdater);
  // The empty url stands for updater/Launcher.exe under the base. The base ends in a slash here
  // and the route has no doubled one, so the two must be joined with exactly one slash.
  auto out = update(install, offer_for("", server.base_url() + "/rel/", sha256_of(build)));
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_TRUE(out.dialogs.empty());
  EXPECT_TRUE(cap.contains("Обновление лаунчера до версии 2.0.0 принято (sha256: " + sha256_of(build) +
                               ", источник: " + server.base_url() + "/rel/)",
                           spdlog::level::info));
  EXPECT_TRUE(cap.contains("Исполняемый файл лаунчера заменён версией 2.0.0", spdlog::level::info));
  EXPECT_TRUE(cap.contains("Новая версия лаунчера 2.0.0 запущена", spdlog::level::info));
  EXPECT_EQ(read_file(install.exe), build);
  EXPECT_FALSE(std::filesystem::exists(install.staging()));
  // What gets started is the executable's own path, not the staging path, so the new build runs
  // from the place of the old one.
  EXPECT_EQ(install.started, std::vector<std::filesystem::path>{install.exe});
  EXPECT_EQ(install.exits, 1);
}

TEST(SelfUpdate, CopiesFromALocalFolder) {
  TempDir release;
  write_file(release / "updater/Launcher.exe", "local build");
  FakeInstall install;
  // A url of one space counts as blank, just like an empty one, and leads to updater/Launcher.exe
  // in the release folder.
  auto out = update(install, offer_for(" ", release.path().string(), sha256_of("local build")));
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(read_file(install.exe), "local build");
  EXPECT_EQ(install.exits, 1);
}

// The offer that the version check makes for a local folder installs from
// that folder: whether the folder was given absolute, relative or as a file
// URL, and whatever its document's url says.
TEST(SelfUpdate, OfferOfTheVersionCheckForALocalFolderInstalls) {
  TempDir root;
  const test::SigningKey key;
  const std::string build = "local build";
  // The second url is pasted into JSON as it stands. The C++ literal yields two backslashes, JSON
  // reads them as one, and the resulting updater\Launcher.exe must find the file stored as
  // updater/Launcher.exe.
  const std::pair<std::string, std::string> releases[] = {
      {"blank-url", ""}, {"relative-url", "updater\\\\Launcher.exe"}, {"other-name", "builds/next.bin"}};
  for (const auto& [folder, url] : releases) {
    // A blank url names the default download of this platform's program.
    const std::string exe = url.empty()                ? std::string(kOwnUpdateDocuments.executable)
                            : url == "builds/next.bin" ? "builds/next.bin"
                                                       : "updater/Launcher.exe";
    write_file(root / folder / exe, build);
    const std::string document =
        R"({"version":"9.0.0","url":")" + url + R"(","sha256":")" + sha256_of(build) + R"(","changelog":""})";
    write_file(root / folder / std::string(kOwnUpdateDocuments.version_document), document);
    // The signature covers the exact bytes of the document, so the same string is written and
    // signed; building the text a second time with any difference would break the check.
    write_file(root / folder / std::string(kOwnUpdateDocuments.signature), key.sign_base64(document));
  }
  // The relative sources below resolve against the working directory, so this must live until the
  // loop has ended.
  const test::ScopedCwd cwd(root.path());
  for (const auto& [folder, url] : releases) {
    // For the folder blank-url the four sources are its absolute path, blank-url, ./blank-url/ and
    // the file URL. The absolute path starts with a slash itself, so the URL gets its three
    // slashes.
    for (const std::string& source :
         {(root.path() / folder).string(), folder, "./" + folder + "/", "file://" + (root.path() / folder).string()}) {
      SCOPED_TRACE(source);
      Config config;
      config.server.update_server_url = source;
      config.server.manifest_public_key = key.public_hex;
      auto [tx, rx] = make_channel<HostEvent>();
      const auto offer = check_launcher_version(config, "1.0.0", tx);
      ASSERT_TRUE(offer) << offer.error();
      // Two layers are checked before the double dereference: the outer one says whether the check
      // worked, the inner one whether there is a newer version. There is one here, since 9.0.0 is
      // published and 1.0.0 is passed as the present version.
      ASSERT_TRUE(offer->has_value());
      // A fresh installation for each source, so that a build installed from an earlier source
      // cannot pass for this one's result.
      FakeInstall install;
      const auto out = update(install, **offer);
      ASSERT_TRUE(out.result) << out.result.error();
      EXPECT_EQ(read_file(install.exe), build);
      EXPECT_EQ(install.exits, 1);
    }
  }
}

// A mirror that streams without end fills no disk: the download stops at the
// size the document states, or at the fixed cap without one.
TEST(SelfUpdate, DownloadStopsPastTheStatedSizeOrTheCap) {
  // The size is chosen for the edge of the limit: with 4096 bytes, a limit of 4096 installs and
  // one of 4095 stops, both for the stated size and for the cap.
  const std::string build(4096, 'b');
  test::TestServer server;
  server.http().Get("/rel/updater/Launcher.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(build, "application/octet-stream");
  });
  server.http().Get("/rel/updater/endless.exe", [](const httplib::Request&, httplib::Response& res) {
    // The provider never signals that it is done, and a chunked answer announces no length, so the
    // client has to stop by itself. The connection's end then makes the write fail.
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 << 10, 'e');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server.start();
  TempDir local;
  write_file(local / "updater/Launcher.exe", build);
  const std::string web = server.base_url() + "/rel";
  // With a stated size the cap stays at its usual value, and without one the cap alone decides.
  // The endless limits fall inside a 64 KiB chunk: 100000 in the second, which ends at 131072, and
  // 300000 in the fifth, which ends at 327680.
  const struct {
    std::string url, base;
    std::optional<std::uint64_t> size;
    std::uint64_t cap;
    std::optional<std::uint64_t> stopped_at;  // nullopt: installs
  } cases[] = {
      {"updater/endless.exe", web, 100000, kMaxSelfUpdateBytes, 100000},
      {"updater/endless.exe", web, std::nullopt, 300000, 300000},
      {"", web, 4095, kMaxSelfUpdateBytes, 4095},
      {"", web, 4096, kMaxSelfUpdateBytes, std::nullopt},
      {"", web, std::nullopt, 4096, std::nullopt},
      {"", local.path().string(), 4000, kMaxSelfUpdateBytes, 4000},
      {"", local.path().string(), std::nullopt, 4095, 4095},
      {"", local.path().string(), 4096, kMaxSelfUpdateBytes, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.url);
    FakeInstall install;
    auto offer = offer_for(c.url, c.base, sha256_of(build));
    offer.size = c.size;
    auto options = install.options();
    options.max_bytes = c.cap;
    auto [tx, rx] = make_channel<HostEvent>();
    const auto result = run_self_update(offer, "en", tx, options);
    if (!c.stopped_at) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(read_file(install.exe), build);
      continue;
    }
    ASSERT_FALSE(result);
    // The text names the limit that applied, so it also tells whether the stated size or the cap
    // stopped the download.
    EXPECT_EQ(result.error(), std::string(kSelfUpdateDownloadFailed) + "Обновление больше " +
                                  std::to_string(*c.stopped_at) + " байт, загрузка остановлена");
    EXPECT_EQ(read_file(install.exe), "old build");
    EXPECT_EQ(install.exits, 0);
    std::error_code ec;
    // On an error file_size returns the largest possible value, so this fails for a missing
    // staging file too: the file must exist and must not have grown past the limit.
    EXPECT_LE(std::filesystem::file_size(install.staging(), ec), *c.stopped_at);
  }
}

// Every failure before the replacement leaves the running executable alone,
// shows the dialog and never ends the process.
TEST(SelfUpdate, FailuresShowTheDialogAndKeepTheOldBuild) {
  const std::string build = "the real new build";
  test::TestServer server;
  server.http().Get("/updater/Launcher.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(build, "application/octet-stream");
  });
  // The page has a body on purpose. The expected outcome is a digest mismatch, not an HTTP error,
  // so the page is stored like a build and refused by its digest.
  server.http().Get("/missing/updater/Launcher.exe", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<html><body>404 Not Found</body></html>", "text/html");
  });
  server.start();
  test::RefusedPort refused;
  TempDir release;
  const std::string upper = [&] {
    std::string s = sha256_of(build);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();

  // Here staging_kept set to true demands that the staging file is still there after the failure;
  // false demands nothing either way. The mismatch cases have it true because the download itself
  // was complete.
  const struct {
    std::string name;
    UpdaterVersionInfo offer;
    std::string error_start;
    bool staging_kept;
  } cases[] = {
      {"upper-case digest", offer_for("", server.base_url(), upper),
       "Ошибка проверки целостности файла (SHA256 mismatch)", true},
      {"wrong digest", offer_for("", server.base_url(), sha256_of("other")),
       "Ошибка проверки целостности файла (SHA256 mismatch)", true},
      {"empty digest", offer_for("", server.base_url(), ""), "Ошибка проверки целостности файла (SHA256 mismatch)",
       true},
      {"404 page", offer_for("", server.base_url() + "/missing", sha256_of(build)),
       "Ошибка проверки целостности файла (SHA256 mismatch)", true},
      {"refused", offer_for("", refused.base_url(), sha256_of(build)),
       std::string(kSelfUpdateDownloadFailed) + "error sending request for url", false},
      {"no base", offer_for("", "", sha256_of(build)),
       std::string(kSelfUpdateDownloadFailed) + "источник обновлений не указан", false},
      {"missing local file", offer_for("", release.path().string(), sha256_of(build)),
       std::string(kSelfUpdateDownloadFailed) + "Ошибка чтения локального обновления " +
           (release.path() / "updater" / "Launcher.exe").string() + ": ",
       false},
      {"escaping reference", offer_for("../x.exe", release.path().string(), sha256_of(build)),
       std::string(kSelfUpdateDownloadFailed) + "Путь '../x.exe'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInstall install;
    // Set up before the update so that its records are caught. One error text must then appear in
    // three places: the result, the log and the single dialog.
    test::LogCapture cap(log::kSelfUpdater);
    auto out = update(install, c.offer);
    ASSERT_FALSE(out.result);
    EXPECT_TRUE(
        cap.contains("Обновление лаунчера до версии 2.0.0 не удалось: " + out.result.error(), spdlog::level::err));
    EXPECT_TRUE(out.result.error().starts_with(c.error_start)) << out.result.error();
    EXPECT_EQ(read_file(install.exe), "old build");
    EXPECT_TRUE(install.started.empty());
    EXPECT_EQ(install.exits, 0);
    ASSERT_EQ(out.dialogs.size(), 1u);
    // Title and hint follow the language passed to the update, while the message is the error text
    // itself, untranslated.
    EXPECT_EQ(out.dialogs[0].title, i18n::translate("en", "launcherUpdaterFailedTitle"));
    EXPECT_EQ(out.dialogs[0].message, out.result.error());
    EXPECT_EQ(out.dialogs[0].hint, i18n::translate("en", "launcherUpdaterFailedHint"));
    if (c.staging_kept) { EXPECT_TRUE(std::filesystem::exists(install.staging())); }
  }
}

TEST(SelfUpdate, FailedReplacementAndFailedRestart) {
  TempDir release;
  write_file(release / "updater/Launcher.exe", "local build");
  const auto offer = offer_for("", release.path().string(), sha256_of("local build"));
  {
    FakeInstall install;
    // The download, the digest check and the sync have all succeeded by now; only the last step
    // before the restart fails, so the old build is still in place.
    install.replace_error = "Permission denied";
    auto out = update(install, offer);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), "Ошибка замены файла: не удалось заменить исполняемый файл " + install.exe.string() +
                                      " загруженным: Permission denied");
    EXPECT_EQ(read_file(install.exe), "old build");
    EXPECT_EQ(out.dialogs.size(), 1u);
  }
  {
    FakeInstall install;
    install.start_error = "Exec format error";
    auto out = update(install, offer);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(),
              "Не удалось запустить новую версию лаунчера " + install.exe.string() + ": Exec format error");
    EXPECT_EQ(read_file(install.exe), "local build") << "the failure came after the replacement";
    // The old process must not end when the new build cannot start, or the player would be left
    // with no launcher running.
    EXPECT_EQ(install.exits, 0);
    EXPECT_EQ(out.dialogs.size(), 1u);
  }
}

// Failures say what failed before the system's own words.
TEST(SelfUpdate, FailureTextsNameTheStep) {
  TempDir release;
  write_file(release / "updater/Launcher.exe", "local build");
  const auto offer = offer_for("", release.path().string(), sha256_of("local build"));
  {
    FakeInstall install;
    auto options = install.options();
    // Replaces the hook that options() has set, so the update fails before it knows a folder for
    // its staging file.
    options.platform.current_exe = []() -> std::expected<std::filesystem::path, std::string> {
      return std::unexpected(std::string("No such file or directory"));
    };
    auto [tx, rx] = make_channel<HostEvent>();
    auto r = run_self_update(offer, "en", tx, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Не удалось определить путь к исполняемому файлу лаунчера: No such file or directory");
  }
  {
    FakeInstall install;
    // The sync hook still records the file and then refuses. The failure counts as part of the
    // download, hence the prefix, and the replacement is never reached.
    install.sync_error = "No space left on device";
    auto out = update(install, offer);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), std::string(kSelfUpdateDownloadFailed) + "не удалось записать на диск " +
                                      install.staging().string() + ": No space left on device");
    EXPECT_EQ(read_file(install.exe), "old build");
    ASSERT_EQ(out.dialogs.size(), 1u);
    EXPECT_EQ(out.dialogs[0].message, out.result.error());
  }
  {
    // The staging file cannot be created: its folder is gone.
    FakeInstall install;
    auto options = install.options();
    const auto missing = install.dir / "gone" / "launcher";
    // The staging path follows from this one: gone/launcher gives
    // gone/launcher_update.download.exe, whose folder does not exist. The lambda refers to the
    // local variable, which therefore has to outlive the run.
    options.platform.current_exe = [&]() -> std::expected<std::filesystem::path, std::string> { return missing; };
    auto [tx, rx] = make_channel<HostEvent>();
    auto r = run_self_update(offer, "en", tx, options);
    ASSERT_FALSE(r);
    const std::string staging = (install.dir / "gone" / "launcher_update.download.exe").string();
    // Only the beginning is compared, because the system's own words follow.
    EXPECT_TRUE(r.error().starts_with(std::string(kSelfUpdateDownloadFailed) + "не удалось создать " + staging + ": "))
        << r.error();
  }
}

// A local build is read through the same limits as a download: a device that
// never ends, or anything else that is not a regular file, is not read at all.
TEST(SelfUpdate, LocalFilesThatAreNoRegularFileAreNotRead) {
  TempDir release;
  std::filesystem::create_directories(release / "updater/Launcher.exe");  // a folder in its place
  std::vector<std::pair<std::string, std::string>> cases = {
      {"a folder", (release.path() / "updater" / "Launcher.exe").string()}};
  // Added only where the device exists, so the test also runs on systems without it.
  if (std::filesystem::exists("/dev/zero")) cases.emplace_back("an endless device", "file:///dev/zero");
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    FakeInstall install;
    auto offer = offer_for(url, release.path().string(), sha256_of("x"));
    const auto t0 = std::chrono::steady_clock::now();
    auto out = update(install, offer);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ASSERT_FALSE(out.result);
    const std::string path = url.starts_with("file://") ? url.substr(7) : url;
    EXPECT_EQ(out.result.error(), std::string(kSelfUpdateDownloadFailed) + "Ошибка чтения локального обновления " +
                                      path + ": это не обычный файл");
    std::error_code ec;
    // A missing file would give the largest possible value instead of 0, so this shows that the
    // staging file was created and stayed empty.
    EXPECT_EQ(std::filesystem::file_size(install.staging(), ec), 0u) << "nothing was copied";
    EXPECT_EQ(read_file(install.exe), "old build");
  }
}

// A mirror that sends one byte now and then: it never stalls, so without more
// the download would go on for ever.
struct TrickleServer {
  test::TestServer server;
  // Atomic because the server's thread counts while the test's thread reads.
  std::atomic<std::uint64_t> sent{0};
  TrickleServer() {
    server.http().Get("/updater/Launcher.exe", [this](const httplib::Request&, httplib::Response& res) {
      // At one byte every 50 ms the announced 1000000 bytes would take about 14 hours, so within a
      // test only a cancel or the time limit can end the download.
      res.set_content_provider(1000000, "application/octet-stream",
                               [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                 ++sent;
                                 return sink.write("x", 1);
                               });
    });
    server.start();
  }
};

struct Running {
  std::expected<void, std::string> result;
  std::vector<HostEvent> events;
};

// A self-update from the trickling mirror, with a control of its own.
struct SlowMirrorUpdate {
  TrickleServer mirror;
  FakeInstall install;
  SelfUpdateControl control;
  // Needs install to be declared before it. The options point into install and control, so an
  // object of this type must not be copied or moved.
  SelfUpdateOptions options = install.options();
  SlowMirrorUpdate() { options.control = &control; }

  // Runs on a thread until it ends (at most 30 s); `during` runs once the
  // first byte has arrived.
  Running run(const std::function<void()>& during) {
    const auto offer = offer_for("", mirror.server.base_url(), sha256_of("x"));
    auto [tx, rx] = make_channel<HostEvent>();
    std::promise<std::expected<void, std::string>> done;
    auto ended = done.get_future();
    // The worker refers to locals of this function, so it has to be joined before they go. It gets
    // a sender of its own by copy.
    std::thread worker([&, tx = tx] { done.set_value(run_self_update(offer, "en", tx, options)); });
    Running out;
    bool triggered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waiting 10 ms for the result is also the pause between two looks at the channel.
    while (ended.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline) {
      while (auto e = rx.try_recv()) {
        // The first progress event carries 0 bytes, so received above 0 means that the transfer
        // has really begun. The flag keeps during from running again on later events.
        if (auto* p = std::get_if<ev::SelfUpdateProgress>(&*e); p && p->active && p->received > 0 && !triggered) {
          triggered = true;
          during();
        }
        // The move comes last because p points into this event.
        out.events.push_back(std::move(*e));
      }
    }
    control.request_cancel();  // lets a run that overstayed end
    worker.join();
    out.result = ended.get();
    // Picks up what was sent after the last look at the channel, such as the closing progress
    // event; without it the tests would miss the end of the run.
    for (auto e : apptest::drain(rx)) out.events.push_back(std::move(e));
    return out;
  }
};

TEST(SelfUpdate, ThePlayerCanCancelASlowDownload) {
  SlowMirrorUpdate u;
  // Without a pause between reports, the first byte is announced at once and triggers the cancel
  // early.
  u.options.progress_interval = std::chrono::milliseconds(0);
  test::LogCapture cap(log::kSelfUpdater);
  // Starts as the clock's zero point, which marks that the callback never ran.
  std::chrono::steady_clock::time_point cancelled_at;
  auto out = u.run([&] {
    cancelled_at = std::chrono::steady_clock::now();
    u.control.request_cancel();
  });
  ASSERT_NE(cancelled_at, std::chrono::steady_clock::time_point{}) << "no byte ever arrived";
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(5)) << "the cancel took too long";
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), kSelfUpdateCancelledText);
  EXPECT_TRUE(of_kind<ev::ShowMessage>(out.events).empty()) << "a cancel is no failure";
  // A cancel is told by one status line in place of the dialog, and its text lacks the
  // download-failed prefix.
  const auto status = of_kind<ev::StatusText>(out.events);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].text, marker("launcherSelfUpdateCancelled"));
  const auto progress = of_kind<ev::SelfUpdateProgress>(out.events);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_TRUE(progress.front().active);
  EXPECT_FALSE(progress.back().active) << "the dialog closes";
  EXPECT_EQ(progress.back().total, 1000000u) << "the size the server announced";
  EXPECT_EQ(read_file(u.install.exe), "old build");
  EXPECT_TRUE(u.install.started.empty());
  EXPECT_TRUE(cap.contains("Обновление лаунчера до версии 2.0.0 отменено пользователем", spdlog::level::info));
  EXPECT_FALSE(u.control.running());
  // The next self-update is not cancelled by the earlier request.
  EXPECT_TRUE(u.control.begin());
  // A request was made by the callback and another by run() after its loop, so a false here shows
  // that begin() clears what came before it.
  EXPECT_FALSE(u.control.cancel_requested());
  u.control.end();
}

TEST(SelfUpdate, TheWholeDownloadIsBoundInTime) {
  SlowMirrorUpdate u;
  // At 50 ms a byte this lets about 30 bytes through. Data keeps arriving, so a limit on silence
  // alone would not end the run.
  u.options.time_limit = std::chrono::milliseconds(1500);
  test::LogCapture cap(log::kSelfUpdater);
  const auto t0 = std::chrono::steady_clock::now();
  auto out = u.run([] {});
  // Well below the 30 s after which run() itself asks for a cancel, so the end must come from the
  // time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
  ASSERT_FALSE(out.result);
  const std::string want =
      std::string(kSelfUpdateDownloadFailed) + "загрузка не уложилась в 1500 мс (предел на всю загрузку)";
  EXPECT_EQ(out.result.error(), want);
  const auto dialogs = of_kind<ev::ShowMessage>(out.events);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].message, want);
  EXPECT_TRUE(cap.contains("Обновление лаунчера до версии 2.0.0 не удалось: " + want, spdlog::level::err));
  // Shows that the transfer was under way, so the limit struck during the download and not while
  // connecting.
  EXPECT_GT(u.mirror.sent.load(), 0u);
  EXPECT_EQ(read_file(u.install.exe), "old build");
}

// The download reports its progress: active with growing amounts, then once
// inactive; and only one self-update runs at a time.
TEST(SelfUpdate, ProgressIsReportedAndOneRunsAtATime) {
  const std::string build(300000, 'n');
  test::TestServer server;
  server.http().Get("/updater/Launcher.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(build, "application/octet-stream");
  });
  server.start();
  FakeInstall install;
  SelfUpdateControl control;
  auto options = install.options();
  options.control = &control;
  options.progress_interval = std::chrono::milliseconds(0);
  auto offer = offer_for("", server.base_url(), sha256_of(build));

  // The test takes the control itself to play the other self-update. The run below must be refused
  // without touching the file or sending an event.
  ASSERT_TRUE(control.begin());  // another self-update is running
  {
    test::LogCapture cap(log::kSelfUpdater);
    auto [tx, rx] = make_channel<HostEvent>();
    auto busy = run_self_update(offer, "en", tx, options);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), kSelfUpdateBusyText);
    EXPECT_TRUE(apptest::drain(rx).empty()) << "no dialog, no progress";
    EXPECT_TRUE(cap.contains(std::string(kSelfUpdateBusyText), spdlog::level::warn));
    EXPECT_EQ(read_file(install.exe), "old build");
  }
  // Gives the control back; otherwise the next run would be refused as busy too.
  control.end();

  auto [tx, rx] = make_channel<HostEvent>();
  ASSERT_TRUE(run_self_update(offer, "en", tx, options));
  const auto progress = of_kind<ev::SelfUpdateProgress>(apptest::drain(rx));
  // At least three: the opening event with 0 bytes, one or more with amounts, and the closing one.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_TRUE(progress.front().active);
  EXPECT_EQ(progress.front().received, 0u);
  // Leaves out the first and the last event, which are checked on their own. Writing i + 1 < size
  // avoids a subtraction that would wrap round for an unsigned zero.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_TRUE(progress[i].active);
    EXPECT_GE(progress[i].received, progress[i - 1].received);
    EXPECT_EQ(progress[i].total, build.size());
  }
  EXPECT_FALSE(progress.back().active);
  EXPECT_EQ(progress.back().received, build.size());
  EXPECT_FALSE(control.running());
}

TEST(SelfUpdate, StartUpCleanupRemovesBothStagingFiles) {
  FakeInstall install;
  write_file(install.staging(), "x");
  // The second staging name lies in the temporary folder and not beside the executable, so the
  // cleanup needs both the current_exe and the temp_dir hook.
  write_file(install.tmp / "launcher_update_new.exe", "y");
  test::LogCapture cap(log::kSelfUpdater);
  cleanup_self_update_staging(install.options().platform);
  EXPECT_FALSE(std::filesystem::exists(install.staging()));
  EXPECT_FALSE(std::filesystem::exists(install.tmp / "launcher_update_new.exe"));
  EXPECT_TRUE(cap.contains("Удалён стейджинг обновления " + install.staging().string(), spdlog::level::info));
  EXPECT_TRUE(std::filesystem::exists(install.exe));

  // A second capture, so the records of the first cleanup do not count against the silence
  // expected from this one.
  test::LogCapture quiet(log::kSelfUpdater);
  cleanup_self_update_staging(install.options().platform);  // nothing left: nothing said
  EXPECT_TRUE(quiet.records().empty());
}

}  // namespace
}  // namespace launcher
