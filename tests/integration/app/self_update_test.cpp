/*
 * Drives the self-update in-process, from an offer to the replaced executable, without touching
 * the test binary. An offer names a source, a url and a digest; the update stages the file next to
 * the executable, checks it, syncs it, swaps it in, starts it and ends the process. FakeInstall
 * supplies the platform hooks for these steps and records what was called, while dialogs are read
 * from the event channel afterwards. Sources are local servers and temp folders.
 */
#include "app/self_update.h"

#include <gtest/gtest.h>

#include "app/version_check.h"
#include "app_test_util.h"
#include "core/i18n.h"
#include "patcher/hashing.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace launcher {
namespace {

using apptest::of_kind;
using apptest::read_file;
using apptest::TempDir;
using apptest::write_file;

// Gives the digest in the form the updater compares with, so expected values come from the same
// hashing code.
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
  // Built from dir, which must therefore be declared before it: members are initialized in
  // declaration order.
  std::filesystem::path exe = dir / "launcher";
  std::vector<std::filesystem::path> started;
  int exits = 0;
  // Setting one of the optional errors makes the matching hook fail with that text; left empty,
  // the hook succeeds.
  std::optional<std::string> replace_error;
  std::optional<std::string> sync_error;
  std::vector<std::pair<std::filesystem::path, std::string>> synced;  // file, content when synced
  std::optional<std::string> start_error;

  FakeInstall() { write_file(exe, "old build"); }

  // The hooks capture this, so the install must outlive the options and must not be moved while
  // they are in use.
  SelfUpdateOptions options() {
    SelfUpdateOptions o;
    o.platform.current_exe = [this]() -> std::expected<std::filesystem::path, std::string> { return exe; };
    o.platform.temp_dir = [this] { return tmp.path(); };
    o.platform.sync_file = [this](const std::filesystem::path& file) -> std::expected<void, std::string> {
      // Recorded before the error is returned, with the content at this moment, so replace_exe can
      // tell whether the file changed after the sync.
      synced.emplace_back(file, read_file(file));
      if (sync_error) return std::unexpected(*sync_error);
      return {};
    };
    // Refuses unless the last synced entry has this path and the content the file has now. Leaving
    // out the sync, or writing to the file after it, therefore shows up as a "not synced" failure
    // in the tests that expect success.
    o.platform.replace_exe = [this](const std::filesystem::path& file) -> std::expected<void, std::string> {
      // The new build reaches the disk whole before it takes the old one's place.
      if (synced.empty() || synced.back() != std::pair{file, read_file(file)}) return std::unexpected("not synced");
      if (replace_error) return std::unexpected(*replace_error);
      // The rename moves the staged file over the old executable, which is why no staging file
      // remains after a successful update.
      std::filesystem::rename(file, exe);
      return {};
    };
    o.platform.start_detached = [this](const std::filesystem::path& p) -> std::expected<void, std::string> {
      if (start_error) return std::unexpected(*start_error);
      started.push_back(p);
      return {};
    };
    // Only counts, so run_self_update returns to the test and its result can be checked.
    o.platform.exit_process = [this] { ++exits; };
    return o;
  }
  // The name must match the one the updater uses, next to the executable. Tests use it to plant
  // leftovers and to look for what a failed update leaves.
  std::filesystem::path staging() const { return dir / "launcher_update.download.exe"; }
};

struct Outcome {
  std::expected<void, std::string> result;
  std::vector<ev::ShowMessage> dialogs;
};

// Runs one update to its end and only then drains the channel, so the dialogs hold what was sent
// during the whole run.
Outcome update(FakeInstall& install, const UpdaterVersionInfo& offer) {
  auto [tx, rx] = make_channel<HostEvent>();
  Outcome out{run_self_update(offer, "en", tx, install.options()), {}};
  out.dialogs = of_kind<ev::ShowMessage>(apptest::drain(rx));
  return out;
}

UpdaterVersionInfo offer_for(std::string url, std::string base, std::string sha) {
  // The size is not set here, so such an offer is bounded by the cap in the options. Tests that
  // need a stated size add it themselves.
  return UpdaterVersionInfo{"2.0.0", std::move(url), std::move(sha), "", std::move(base)};
}

TEST(SelfUpdate, ReplacesStartsAndEndsFromAWebSource) {
  // The bytes 1 and 2 check that the download is binary-clean. The space after \x02 ends the
  // escape; without it the b of "bytes" would be read as a further hex digit.
  const std::string build = "new build\x01\x02 bytes";
  test::TestServer server;
  server.http().Get("/rel/updater/Launcher.exe",
                    [&](const httplib::Request&, httplib::Response& res) { res.set_content(build, "application/octet-stream"); });
  server.start();
  FakeInstall install;
  // A file left by an earlier run must be overwritten, not appended to, or the digest would not
  // match.
  write_file(install.staging(), "stale leftover");

  // The url is empty, so the updater falls back to updater/Launcher.exe below the base. The slash
  // at the end of the base must not spoil the joined address.
  auto out = update(install, offer_for("", server.base_url() + "/rel/", sha256_of(build)));
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_TRUE(out.dialogs.empty());
  EXPECT_EQ(read_file(install.exe), build);
  EXPECT_FALSE(std::filesystem::exists(install.staging()));
  EXPECT_EQ(install.started, std::vector<std::filesystem::path>{install.exe});
  EXPECT_EQ(install.exits, 1);
}

TEST(SelfUpdate, CopiesFromALocalFolder) {
  TempDir release;
  write_file(release / "updater/Launcher.exe", "local build");
  FakeInstall install;
  // A url of blanks counts as empty and leads to the same default file.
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
  const std::string build = "local build";
  // The four backslashes are two in the string and one after JSON decoding, so the document says
  // updater\Launcher.exe. That must be found as a file in a subfolder.
  const std::pair<std::string, std::string> releases[] = {
      {"blank-url", ""}, {"relative-url", "updater\\\\Launcher.exe"}, {"other-name", "builds/next.bin"}};
  for (const auto& [folder, url] : releases) {
    // The build goes where the url points; the blank and the backslash forms both lead to
    // updater/Launcher.exe.
    write_file(root / folder / (url == "builds/next.bin" ? "builds/next.bin" : "updater/Launcher.exe"), build);
    write_file(root / folder / "updater/version.json",
               R"({"version":"9.0.0","url":")" + url + R"(","sha256":")" + sha256_of(build) + R"(","changelog":""})");
  }
  // Two of the source forms below are relative, so the working folder has to stay at root while
  // the loops run.
  const test::ScopedCwd cwd(root.path());
  for (const auto& [folder, url] : releases) {
    for (const std::string& source : {(root.path() / folder).string(), folder, "./" + folder + "/",
                                      "file://" + (root.path() / folder).string()}) {
      SCOPED_TRACE(source);
      Config config;
      config.server.update_server_url = source;
      auto [tx, rx] = make_channel<HostEvent>();
      const auto offer = check_launcher_version(config, "1.0.0", tx);
      ASSERT_TRUE(offer) << offer.error();
      ASSERT_TRUE(offer->has_value());
      FakeInstall install;
      // The offer is passed on exactly as the check made it, which is what ties the two halves
      // together.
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
  const std::string build(4096, 'b');
  test::TestServer server;
  server.http().Get("/rel/updater/Launcher.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(build, "application/octet-stream");
  });
  server.http().Get("/rel/updater/endless.exe", [](const httplib::Request&, httplib::Response& res) {
    // The provider never reports an end and returns whether the write worked, so the response
    // lasts until the client hangs up. With chunks of 65536 bytes, two reach 131072 and pass a
    // limit of 100000, and five reach 327680 and pass 300000.
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 << 10, 'e');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server.start();
  TempDir local;
  write_file(local / "updater/Launcher.exe", build);
  const std::string web = server.base_url() + "/rel";
  // The limit is inclusive: the 4096-byte build installs with a size or cap of 4096 and is stopped
  // at 4095. A stated size is used where there is one, otherwise the cap, for web and local
  // sources alike.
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
    // The digest is right for the normal build, so the 4095 and 4000 cases can fail for no reason
    // but the size.
    auto offer = offer_for(c.url, c.base, sha256_of(build));
    offer.size = c.size;
    // The update helper is bypassed here because the cap has to be set in the options.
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
    EXPECT_EQ(result.error(), "Обновление больше " + std::to_string(*c.stopped_at) + " байт, загрузка остановлена");
    EXPECT_EQ(read_file(install.exe), "old build");
    EXPECT_EQ(install.exits, 0);
    std::error_code ec;
    // On a missing file this overload returns the largest possible value instead of throwing, so
    // the check also demands that a partial file exists. Its size shows that nothing past the
    // limit was written.
    EXPECT_LE(std::filesystem::file_size(install.staging(), ec), *c.stopped_at);
  }
}

// Every failure before the replacement leaves the running executable alone,
// shows the dialog and never ends the process.
TEST(SelfUpdate, FailuresShowTheDialogAndKeepTheOldBuild) {
  const std::string build = "the real new build";
  test::TestServer server;
  server.http().Get("/updater/Launcher.exe",
                    [&](const httplib::Request&, httplib::Response& res) { res.set_content(build, "application/octet-stream"); });
  server.http().Get("/missing/updater/Launcher.exe", [](const httplib::Request&, httplib::Response& res) {
    // The page is staged like a build in spite of the status, and the digest check is what rejects
    // it.
    res.status = 404;
    res.set_content("<html><body>404 Not Found</body></html>", "text/html");
  });
  server.start();
  test::RefusedPort refused;
  TempDir release;
  // The right digest in capital letters: it must be refused, as the comparison is case-sensitive.
  const std::string upper = [&] {
    std::string s = sha256_of(build);
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();

  // error_start is compared as a prefix, because the rest can depend on the system; an empty one
  // accepts whatever text comes. staging_kept set to false means the staging file is not looked
  // at, not that it must be gone.
  const struct {
    std::string name;
    UpdaterVersionInfo offer;
    std::string error_start;
    bool staging_kept;
  } cases[] = {
      {"upper-case digest", offer_for("", server.base_url(), upper), "Ошибка проверки целостности файла (SHA256 mismatch)", true},
      {"wrong digest", offer_for("", server.base_url(), sha256_of("other")), "Ошибка проверки целостности файла (SHA256 mismatch)", true},
      {"empty digest", offer_for("", server.base_url(), ""), "Ошибка проверки целостности файла (SHA256 mismatch)", true},
      {"404 page", offer_for("", server.base_url() + "/missing", sha256_of(build)), "Ошибка проверки целостности файла (SHA256 mismatch)", true},
      {"refused", offer_for("", refused.base_url(), sha256_of(build)), "", false},
      {"no base", offer_for("", "", sha256_of(build)), "источник обновлений не указан", false},
      {"missing local file", offer_for("", release.path().string(), sha256_of(build)),
       "Ошибка чтения локального обновления " + (release.path() / "updater" / "Launcher.exe").string() + ": ", false},
      {"escaping reference", offer_for("../x.exe", release.path().string(), sha256_of(build)), "Путь '../x.exe'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInstall install;
    auto out = update(install, c.offer);
    ASSERT_FALSE(out.result);
    EXPECT_TRUE(out.result.error().starts_with(c.error_start)) << out.result.error();
    EXPECT_EQ(read_file(install.exe), "old build");
    EXPECT_TRUE(install.started.empty());
    EXPECT_EQ(install.exits, 0);
    // Exactly one dialog is expected, and its message must be the same text the caller gets as the
    // error.
    ASSERT_EQ(out.dialogs.size(), 1u);
    EXPECT_EQ(out.dialogs[0].title, i18n::translate("en", "launcherUpdaterFailedTitle"));
    EXPECT_EQ(out.dialogs[0].message, out.result.error());
    EXPECT_EQ(out.dialogs[0].hint, i18n::translate("en", "launcherUpdaterFailedHint"));
    if (c.staging_kept) {
      EXPECT_TRUE(std::filesystem::exists(install.staging()));
    }
  }
}

TEST(SelfUpdate, FailedReplacementAndFailedRestart) {
  TempDir release;
  write_file(release / "updater/Launcher.exe", "local build");
  const auto offer = offer_for("", release.path().string(), sha256_of("local build"));
  {
    FakeInstall install;
    // The download and digest succeed here, so the failure comes from the swap itself and the old
    // build must survive.
    install.replace_error = "Permission denied";
    auto out = update(install, offer);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), "Ошибка замены файла: Permission denied");
    EXPECT_EQ(read_file(install.exe), "old build");
    EXPECT_EQ(out.dialogs.size(), 1u);
  }
  {
    FakeInstall install;
    // This failure comes after the swap: the new build is already in place, but with nothing
    // started the process must keep running, so exits stays 0.
    install.start_error = "Exec format error";
    auto out = update(install, offer);
    ASSERT_FALSE(out.result);
    EXPECT_EQ(out.result.error(), "Exec format error");
    EXPECT_EQ(read_file(install.exe), "local build") << "the failure came after the replacement";
    EXPECT_EQ(install.exits, 0);
    EXPECT_EQ(out.dialogs.size(), 1u);
  }
}

TEST(SelfUpdate, StartUpCleanupRemovesBothStagingFiles) {
  FakeInstall install;
  write_file(install.staging(), "x");
  // The second staging name lies in the system temp folder, which the temp_dir hook redirects to
  // tmp.
  write_file(install.tmp / "launcher_update_new.exe", "y");
  test::LogCapture cap(log::kSelfUpdater);
  cleanup_self_update_staging(install.options().platform);
  EXPECT_FALSE(std::filesystem::exists(install.staging()));
  EXPECT_FALSE(std::filesystem::exists(install.tmp / "launcher_update_new.exe"));
  EXPECT_TRUE(cap.contains("Удалён стейджинг обновления " + install.staging().string(), spdlog::level::info));
  // The cleanup must not reach the executable, which shares its folder with a staging file.
  EXPECT_TRUE(std::filesystem::exists(install.exe));

  // A new capture starts without the messages of the first cleanup, so an empty list proves the
  // second one silent.
  test::LogCapture quiet(log::kSelfUpdater);
  cleanup_self_update_staging(install.options().platform);  // nothing left: nothing said
  EXPECT_TRUE(quiet.records().empty());
}

}  // namespace
}  // namespace launcher
