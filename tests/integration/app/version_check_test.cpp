/*
 * Exercises the launcher's check for its own newer version against loopback web servers and local
 * folders: which source's version.json wins, which sources are skipped, and when none is asked at
 * all. A test puts a document and its signature into a WebSource or a folder, names the sources
 * through config_with() and calls check(), which returns the result together with the events sent
 * on the way. Skipped sources leave their trace only in the log, so a LogCapture has to be opened
 * before the check. Documents are signed with the shared publisher() key unless a test brings its
 * own SigningKey, whose public half must then go into the config.
 */
#include "app/version_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app_test_util.h"
#include "core/messages.h"
#include "patcher/hashing.h"
#include "platform/platform.h"
#include "support/log_capture.h"
#include "support/signing_key.h"
#include "support/test_server.h"

namespace launcher {
namespace {

using apptest::of_kind;
using apptest::TempDir;
using apptest::write_file;

// The pieces are pasted in as they are, so url must already be escaped for JSON and extra must
// begin with a comma. doc("1.0.20") gives
// {"version":"1.0.20","url":"","sha256":"aa","changelog":"c"}.
std::string doc(const std::string& version, const std::string& url = "", const std::string& extra = "") {
  return R"({"version":")" + version + R"(","url":")" + url + R"(","sha256":"aa","changelog":"c")" + extra + "}";
}

// A web source serving files from a folder, counting requests per path.
struct WebSource {
  // Declared before the server, so the server is gone before the folder it serves from is.
  TempDir dir;
  test::TestServer server;
  // Guards hits, which the server's threads write and the test thread reads.
  std::mutex mu;
  std::map<std::string, int> hits;
  WebSource() {
    // Runs before the file lookup, so requests that end in a 404 are counted too. Returning
    // Unhandled lets the server go on to the mounted folder.
    server.http().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mu);
      ++hits[req.path];
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.http().set_mount_point("/", dir.path().string());
    server.start();
  }
  void put(const std::string& rel, const std::string& bytes) { write_file(dir / rel, bytes); }
  // version.json with its signature by the test publisher's key.
  void publish(const std::string& document);
  std::string base() const { return server.base_url(); }
  int hit_count(const std::string& path) {
    std::lock_guard lock(mu);
    // A path that was never asked for gets a fresh entry here and reads as 0.
    return hits[path];
  }
};

// The publisher of the documents the tests sign unless they say otherwise.
const test::SigningKey& publisher() {
  // Made at the first call and kept for the whole run, so the documents signed here and the
  // default key in config_with() belong together.
  static const test::SigningKey key;
  return key;
}

// Defined down here because it needs publisher(). The signature is made over exactly the bytes
// that are stored, so the two files must be written from the same string.
void WebSource::publish(const std::string& document) {
  put("updater/version.json", document);
  put("updater/version.sig", publisher().sign_base64(document));
}

// A local folder's version.json, signed by the publisher.
void publish_local(const std::filesystem::path& folder, const std::string& document) {
  write_file(folder / "updater/version.json", document);
  write_file(folder / "updater/version.sig", publisher().sign_base64(document));
}

// The order of the sources matters: primary comes before the mirrors, and the first one wins when
// versions are equal. A test that signs with its own key has to pass that key's public_hex, or its
// documents are refused.
Config config_with(std::string primary, std::vector<std::string> mirrors = {},
                   std::string key = publisher().public_hex) {
  Config c;
  c.server.update_server_url = std::move(primary);
  c.server.mirrors = std::move(mirrors);
  c.server.manifest_public_key = std::move(key);
  return c;
}

struct Run {
  std::expected<std::optional<UpdaterVersionInfo>, std::string> result;
  std::vector<HostEvent> events;
};

// These checks ask for the Windows program's documents, whatever the build.
VersionCheckOptions windows_documents() { return {.documents = update_documents(LauncherPlatform::Windows)}; }

// Runs one check from start to end. The running version defaults to 1.0.18, so a document needs at
// least 1.0.19 to count as newer.
Run check(const Config& config, const std::string& current = "1.0.18",
          const VersionCheckOptions& options = windows_documents()) {
  auto [tx, rx] = make_channel<HostEvent>();
  Run run{check_launcher_version(config, current, tx, options), {}};
  // The check has returned by now, so its events are all in the channel and can be collected
  // without waiting.
  run.events = apptest::drain(rx);
  return run;
}

TEST(VersionCheck, HighestNewerVersionWinsAndFirstSourceWinsTies) {
  WebSource a, b;
  const struct {
    std::string version_a, version_b;
    bool expect_b;
  } cases[] = {
      {"1.0.20", "1.0.21", true}, {"1.0.20", "1.0.20", false}, {"1.0.21", "1.0.19", false}, {"1.0.9", "1.0.19", true}};
  for (const auto& c : cases) {
    // Publishing again replaces the files of the case before, so the same two servers do for the
    // whole table.
    a.publish(doc(c.version_a));
    b.publish(doc(c.version_b));
    auto run = check(config_with(a.base(), {b.base()}));
    ASSERT_TRUE(run.result) << run.result.error();
    ASSERT_TRUE(run.result->has_value());
    const auto& offer = **run.result;
    EXPECT_EQ(offer.version, c.expect_b ? c.version_b : c.version_a);
    // In a tie the versions are the same, so only the base address tells which source was taken.
    EXPECT_EQ(offer.source_base_url, c.expect_b ? b.base() : a.base());
    auto sent = of_kind<ev::SelfUpdateAvailable>(run.events);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].info, offer);
  }
}

TEST(VersionCheck, EverySourceIsAskedAndTheLogTellsWhatHappened) {
  WebSource missing, broken, offering, mirror_with_slash;
  test::RefusedPort refused;
  // The closing brace is missing, but the signature is right, so this source gets past the
  // signature check and fails at the parsing.
  broken.publish(R"({"version":"9.9")");
  // The document names a base of its own, which must not survive into the offer.
  offering.publish(doc("1.0.19", "", R"(,"source_base_url":"https://elsewhere.example")"));
  mirror_with_slash.publish(doc("1.0.18"));
  test::LogCapture cap(log::kSelfUpdater);
  // The missing source is listed twice to show that repeats are dropped, and offering is given
  // with a trailing slash.
  const auto config = config_with(missing.base(), {refused.base_url(), broken.base(), missing.base(),
                                                   offering.base() + "/", mirror_with_slash.base()});
  auto run = check(config);
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_TRUE(run.result->has_value());
  EXPECT_EQ((*run.result)->version, "1.0.19");
  // The base comes back without the slash it was configured with.
  EXPECT_EQ((*run.result)->source_base_url, offering.base()) << "the document's own base is replaced";

  using spdlog::level::info;
  using spdlog::level::warn;
  EXPECT_TRUE(cap.contains("Проверка обновления апдейтера: текущая версия 1.0.18", info));
  // The list in the log has the repeated source once and keeps the slash as it was written in the
  // config.
  EXPECT_TRUE(cap.contains("Источники для проверки обновления: [\"" + missing.base() + "\", \"" + refused.base_url() +
                               "\", \"" + broken.base() + "\", \"" + offering.base() + "/\", \"" +
                               mirror_with_slash.base() + "\"]",
                           info));
  EXPECT_TRUE(
      cap.contains("Проверка обновления: " + missing.base() + "/updater/version.json — HTTP 404 Not Found", warn));
  // Only the beginning is compared here and for the JSON error; what follows is the detail of the
  // failure.
  EXPECT_TRUE(
      cap.contains("Проверка обновления: " + refused.base_url() + "/updater/version.json — ошибка запроса: ", warn));
  EXPECT_TRUE(
      cap.contains("Проверка обновления: " + broken.base() + "/updater/version.json — ошибка парсинга JSON: ", warn));
  EXPECT_TRUE(cap.contains(
      "Проверка обновления: сервер " + offering.base() + "/updater/version.json версия 1.0.19 (текущая 1.0.18)", info));
  EXPECT_TRUE(cap.contains("Найдено обновление: 1.0.19 > 1.0.18 (источник: " + offering.base() + ")", info));
  // Comes from the last mirror, whose 1.0.18 equals the running version: equal is not newer.
  EXPECT_TRUE(cap.contains("Обновление не требуется: сервер 1.0.18 <= текущая 1.0.18", info));
  EXPECT_TRUE(cap.contains("Предлагаю обновление до версии 1.0.19 (sha256: aa)", info));
  EXPECT_EQ(missing.hit_count("/updater/version.json"), 1) << "a source listed twice is asked once";
}

TEST(VersionCheck, NoOfferWhenNothingIsNewer) {
  WebSource a;
  a.publish(doc("1.0.18.0"));
  test::LogCapture cap(log::kSelfUpdater);
  auto run = check(config_with(a.base()));
  ASSERT_TRUE(run.result);
  EXPECT_FALSE(run.result->has_value());
  EXPECT_TRUE(of_kind<ev::SelfUpdateAvailable>(run.events).empty());
  EXPECT_TRUE(cap.contains("Обновление апдейтера не требуется (версия 1.0.18 актуальна)", spdlog::level::info));
}

// A document or signature far larger than any real one is not read whole:
// that source is skipped with a warning, the others still count.
TEST(VersionCheck, OversizedDocumentsAndSignaturesAreSkipped) {
  test::SigningKey key;
  WebSource padded_doc, padded_sig, fine;
  // 1u << 20 is 1,048,576 spaces on top of a complete document, which puts it over the limit.
  // Spaces after the closing brace keep it valid JSON, so the size is the only thing wrong with
  // it.
  const std::string big = doc("1.0.40") + std::string(1u << 20, ' ');
  padded_doc.put("updater/version.json", big);
  // Signed with the padding included, so the signature cannot be the reason for the skip.
  padded_doc.put("updater/version.sig", key.sign_base64(big));
  const std::string sig_doc = doc("1.0.30");
  padded_sig.put("updater/version.json", sig_doc);
  // 8u << 10 is 8,192 line breaks after a correct signature. A single one is accepted elsewhere in
  // these tests, so it is the amount that matters.
  padded_sig.put("updater/version.sig", key.sign_base64(sig_doc) + std::string(8u << 10, '\n'));
  const std::string fine_doc = doc("1.0.20");
  fine.put("updater/version.json", fine_doc);
  fine.put("updater/version.sig", key.sign_base64(fine_doc));
  test::LogCapture cap(log::kSelfUpdater);
  auto run = check(config_with(padded_doc.base(), {padded_sig.base(), fine.base()}, key.public_hex));
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_TRUE(run.result->has_value());
  // Both skipped sources carry higher versions, 1.0.40 and 1.0.30, so either would have won had it
  // been accepted.
  EXPECT_EQ((*run.result)->version, "1.0.20");
  EXPECT_TRUE(cap.contains("Проверка обновления: " + padded_doc.base() + "/updater/version.json — ошибка запроса: ",
                           spdlog::level::warn));
  // The two limits are reported differently: an oversized document as a failed request, an
  // oversized signature as one that was not accepted.
  EXPECT_TRUE(cap.contains("Проверка обновления: " + padded_sig.base() +
                               "/updater/version.json — подпись version.sig не принята, документ пропущен: ",
                           spdlog::level::warn));
}

TEST(VersionCheck, BlankSourceIsReportedAndSkipped) {
  test::LogCapture cap(log::kSelfUpdater);
  auto run = check(config_with("  "));
  // An unusable source is not an error of the check: the result is a success without an offer.
  ASSERT_TRUE(run.result);
  EXPECT_FALSE(run.result->has_value());
  EXPECT_TRUE(cap.contains("Проверка обновления: некорректный источник '  ': источник обновлений не указан",
                           spdlog::level::warn));
}

TEST(VersionCheck, LocalFolderSources) {
  // The unreadable folder stays empty, so its version.json is simply not there.
  TempDir blank_url, relative_url, unreadable, escaping;
  publish_local(blank_url.path(), doc("1.0.20", "  "));
  // After C++ and JSON escaping the url reads builds\L.exe. The backslash is taken as a folder
  // separator, so the offer points to builds/L.exe inside the folder.
  publish_local(relative_url.path(), doc("1.0.21", "builds\\\\L.exe"));
  test::LogCapture cap(log::kSelfUpdater);

  auto run = check(config_with(blank_url.path().string(), {relative_url.path().string(), unreadable.path().string()}));
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_TRUE(run.result->has_value());
  // The file itself was never created, so the check works out the path without needing the program
  // to be there.
  EXPECT_EQ((*run.result)->url, (relative_url.path() / "builds" / "L.exe").string());
  EXPECT_EQ((*run.result)->source_base_url, relative_url.path().string());
  const auto unreadable_path = (unreadable.path() / "updater" / "version.json").string();
  EXPECT_TRUE(cap.contains("Проверка обновления: не удалось прочитать " + unreadable_path + ": ", spdlog::level::warn));
  EXPECT_TRUE(cap.contains("Проверка обновления (локально): версия 1.0.21 (текущая 1.0.18)", spdlog::level::info));

  // A blank url offers the folder's own updater/Launcher.exe.
  auto single = check(config_with("file://" + blank_url.path().string()));
  ASSERT_TRUE(single.result) << single.result.error();
  ASSERT_TRUE(single.result->has_value());
  EXPECT_EQ((*single.result)->url, (blank_url.path() / "updater" / "Launcher.exe").string());

  // A reference that climbs out of the folder ends the whole check.
  publish_local(escaping.path(), doc("1.0.30", "../../etc/passwd"));
  auto escaped = check(config_with(escaping.path().string(), {relative_url.path().string()}));
  // The mirror holds a sound 1.0.21, yet it is not used as a fallback: the result is an error and
  // nothing is offered.
  ASSERT_FALSE(escaped.result);
  EXPECT_EQ(escaped.result.error(), "Путь '../../etc/passwd' выходит за пределы локальной папки обновлений");
  EXPECT_TRUE(of_kind<ev::SelfUpdateAvailable>(escaped.events).empty());
}

// A local folder's document is read under the same limit as a downloaded one:
// a link to an endless device, a folder in its place or an oversized file is
// skipped with a warning, the other sources still count.
TEST(VersionCheck, LocalDocumentsAreReadWithinTheLimit) {
  TempDir endless, folder, oversized, fine;
  // Makes a folder named version.json, so the path exists but is not a regular file.
  std::filesystem::create_directories(folder / "updater/version.json");
  // The document is signed in full and has the highest version, so only its size keeps it from
  // winning.
  publish_local(oversized.path(), doc("1.0.40") + std::string(1u << 20, ' '));
  publish_local(fine.path(), doc("1.0.20"));
  // Pairs of a source and the reason the log must give for it. The limit in the second text,
  // 1048576, is 1 << 20.
  std::vector<std::pair<std::string, std::string>> skipped = {{folder.path().string(), "это не обычный файл"},
                                                              {oversized.path().string(), "файл больше 1048576 байт"}};
  std::error_code ec;
  std::filesystem::create_directories(endless / "updater");
  std::filesystem::create_symlink("/dev/zero", endless / "updater/version.json", ec);
  // The error code keeps the test going where links cannot be created. The case is added only if
  // the link was made and the device exists.
  if (!ec && std::filesystem::exists("/dev/zero")) skipped.emplace_back(endless.path().string(), "это не обычный файл");
  std::vector<std::string> mirrors;
  for (const auto& [source, why] : skipped) mirrors.push_back(source);
  mirrors.push_back(fine.path().string());
  test::LogCapture cap(log::kSelfUpdater);
  // The first skipped source becomes the primary and the rest follow as mirrors, with the good one
  // last, so the check has to get past each bad source to reach it.
  auto run = check(config_with(mirrors.front(), std::vector<std::string>(mirrors.begin() + 1, mirrors.end())));
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_TRUE(run.result->has_value());
  EXPECT_EQ((*run.result)->version, "1.0.20");
  for (const auto& [source, why] : skipped) {
    // The expected path is joined from the same parts as in the launcher's message, so the
    // separators match on each platform.
    EXPECT_TRUE(cap.contains("Проверка обновления: не удалось прочитать " +
                                 (std::filesystem::path(source) / "updater" / "version.json").string() + ": " + why,
                             spdlog::level::warn))
        << source;
  }
}

// The sources with a missing or bad signature carry versions from 1.0.30 to 1.0.60, all above the
// good 1.0.20, so accepting just one of them would change the result.
TEST(VersionCheck, WithAKeyOnlyCorrectlySignedDocumentsCount) {
  test::SigningKey key, other_key;
  WebSource good, unsigned_src, forged, altered, garbage_sig;
  const std::string good_doc = doc("1.0.20");
  good.put("updater/version.json", good_doc);
  // The line break after the signature is allowed, as a text file often ends in one.
  good.put("updater/version.sig", key.sign_base64(good_doc) + "\n");
  unsigned_src.put("updater/version.json", doc("1.0.30"));
  forged.put("updater/version.json", doc("1.0.40"));
  // A valid signature of this very document, but by a key that is not the one in the config.
  forged.put("updater/version.sig", other_key.sign_base64(doc("1.0.40")));
  const std::string signed_doc = doc("1.0.50");
  // One space is added after signing. The JSON still means the same, but the signature covers the
  // bytes and no longer fits.
  altered.put("updater/version.json", signed_doc + " ");
  altered.put("updater/version.sig", key.sign_base64(signed_doc));
  garbage_sig.put("updater/version.json", doc("1.0.60"));
  garbage_sig.put("updater/version.sig", "not base64 at all!");

  test::LogCapture cap(log::kSelfUpdater);
  // The key is given with spaces around it, which must be ignored.
  auto run = check(config_with(good.base(), {unsigned_src.base(), forged.base(), altered.base(), garbage_sig.base()},
                               "  " + key.public_hex + " "));
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_TRUE(run.result->has_value());
  EXPECT_EQ((*run.result)->version, "1.0.20");
  for (auto* src : {&unsigned_src, &forged, &altered, &garbage_sig}) {
    EXPECT_TRUE(cap.contains("Проверка обновления: " + src->base() +
                                 "/updater/version.json — подпись version.sig не принята, документ пропущен: ",
                             spdlog::level::warn))
        << src->base();
  }
  // The version line is logged only once a document has been parsed, so its absence shows that the
  // signature is checked first.
  EXPECT_FALSE(cap.contains("версия 1.0.30")) << "an unsigned document is never parsed";
}

// Without a key nothing could tell a mirror's build from the project's: there
// is no self-update at all, and the log says why.
TEST(VersionCheck, WithoutAKeyThereIsNoSelfUpdate) {
  WebSource a;
  TempDir local;
  // Both documents name versions above the running 1.0.18, so it is the key and not the version
  // that keeps them out.
  a.put("updater/version.json", doc("1.0.20"));
  write_file(local / "updater/version.json", doc("1.0.21"));
  for (const std::string key : {"", "   "}) {
    test::LogCapture cap(log::kSelfUpdater);
    auto run = check(config_with(a.base(), {local.path().string()}, key));
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_FALSE(run.result->has_value());
    EXPECT_TRUE(of_kind<ev::SelfUpdateAvailable>(run.events).empty());
    EXPECT_TRUE(cap.contains(std::string(kSelfUpdateNeedsKeyText), spdlog::level::warn));
    EXPECT_FALSE(cap.contains("Найдено обновление"));
  }
  EXPECT_EQ(a.hit_count("/updater/version.json"), 0) << "nothing is even asked";
  EXPECT_EQ(a.hit_count("/updater/version.sig"), 0);
}

// A build is never offered to itself: published under a higher number than
// it was built with, it would be downloaded and installed at every start.
TEST(VersionCheck, TheRunningBuildIsNeverOffered) {
  // 64 characters, the length of a SHA-256 digest in hex.
  const std::string own(64, 'c');
  std::string own_upper = own;
  for (auto& ch : own_upper) ch = 'C';
  const struct {
    std::string name;
    std::string sha_a, sha_b;            // 2.0.2 at a, 2.0.1 at b
    std::optional<std::string> own_sha;  // the running executable's
    // The version expected to be offered. If the newest is the running build, the check falls back
    // to the next newer one, 2.0.1; if both are, nothing is offered. With the own digest unknown
    // nothing can be ruled out, and the newest stands.
    std::optional<std::string> offered;
  } cases[] = {
      {"the newest is the running build", own, "dd", own, "2.0.1"},
      {"written in capitals", own_upper, "dd", own, "2.0.1"},
      {"both are", own, own, own, std::nullopt},
      {"neither is", "ee", "dd", own, "2.0.2"},
      {"own digest unknown", own, "dd", std::nullopt, "2.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebSource a, b;
    a.publish(R"({"version":"2.0.2","url":"","sha256":")" + c.sha_a + R"(","changelog":""})");
    b.publish(R"({"version":"2.0.1","url":"","sha256":")" + c.sha_b + R"(","changelog":""})");
    int asked = 0;
    VersionCheckOptions options = windows_documents();
    // Stands in for hashing the real executable and counts the calls. It captures by reference,
    // which is fine because the check is over before the case ends.
    options.own_sha256 = [&] {
      ++asked;
      return c.own_sha;
    };
    test::LogCapture cap(log::kSelfUpdater);
    auto run = check(config_with(a.base(), {b.base()}), "2.0.0", options);
    ASSERT_TRUE(run.result) << run.result.error();
    // The digest is asked for once even when two candidates are compared with it, as in the case
    // where both are the running build.
    EXPECT_EQ(asked, 1);
    if (!c.offered) {
      EXPECT_FALSE(run.result->has_value());
      EXPECT_TRUE(of_kind<ev::SelfUpdateAvailable>(run.events).empty());
    } else {
      ASSERT_TRUE(run.result->has_value());
      EXPECT_EQ((*run.result)->version, *c.offered);
    }
    if (c.sha_a == own || c.sha_a == own_upper) {
      // The warning is expected only if the own digest is known. It quotes the digest as the
      // document spells it, so the capitals stay although the comparison ignores case.
      EXPECT_EQ(cap.contains("Обновление 2.0.2 не предлагается: это та же сборка, что уже запущена (sha256: " +
                                 c.sha_a + ", источник: " + a.base() + ")",
                             spdlog::level::warn),
                c.own_sha.has_value());
    }
  }
  // Nothing newer: the executable is not even read.
  WebSource same;
  same.publish(doc("2.0.0"));
  int asked = 0;
  VersionCheckOptions options = windows_documents();
  options.own_sha256 = [&] {
    ++asked;
    return std::optional<std::string>{};
  };
  ASSERT_TRUE(check(config_with(same.base()), "2.0.0", options).result);
  // Hashing is put off until there is something newer to compare with; here 2.0.0 meets 2.0.0.
  EXPECT_EQ(asked, 0);
}

// The digest the check compares with is the running program's own.
TEST(VersionCheck, RunningExecutableDigest) {
  auto exe = platform::current_executable_path();
  ASSERT_TRUE(exe) << exe.error();
  // The expected value is worked out separately from the file on disk, and value() throws if that
  // hashing fails.
  EXPECT_EQ(running_executable_sha256(), patcher::hash_file_sha256(*exe).value());
}

TEST(VersionCheck, SignedLocalFolders) {
  test::SigningKey key;
  TempDir signed_dir, unsigned_dir;
  const std::string d = doc("1.0.25");
  write_file(signed_dir / "updater/version.json", d);
  write_file(signed_dir / "updater/version.sig", key.sign_base64(d));
  // The unsigned folder has the higher version, 1.0.26, so it would win if folders were exempt
  // from signatures.
  write_file(unsigned_dir / "updater/version.json", doc("1.0.26"));
  test::LogCapture cap(log::kSelfUpdater);
  auto run = check(config_with(signed_dir.path().string(), {unsigned_dir.path().string()}, key.public_hex));
  ASSERT_TRUE(run.result) << run.result.error();
  ASSERT_TRUE(run.result->has_value());
  EXPECT_EQ((*run.result)->version, "1.0.25");
  // For a folder the message names the version.sig file, while for a web source it names the
  // address of version.json.
  EXPECT_TRUE(cap.contains("Проверка обновления: подпись " +
                               (unsigned_dir.path() / "updater" / "version.sig").string() +
                               " не принята, документ пропущен: ",
                           spdlog::level::warn));
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

// A launcher that cannot replace itself (a build without the self-update, or
// one installed where this user cannot write) asks no source and offers
// nothing; one whose folder cannot be judged checks as usual.
TEST(VersionCheck, ALauncherThatCannotReplaceItselfLeavesItToThePackageManager) {
  using Folder = std::expected<std::optional<std::filesystem::path>, std::string>;
  const std::filesystem::path system_bin = "/usr/bin";
  const struct {
    const char* name;
    bool built_in;
    Folder folder;
    bool offered;
    std::string log_line;
    spdlog::level::level_enum level;
  } cases[] = {
      {"writable folder", true, std::optional<std::filesystem::path>{}, true, "Найдено обновление: 1.0.20",
       spdlog::level::info},
      {"built without", false, std::optional<std::filesystem::path>{}, false, std::string(kSelfUpdateBuiltOutText),
       spdlog::level::info},
      {"read-only folder", true, std::optional<std::filesystem::path>{system_bin}, false,
       self_update_read_only_text(system_bin), spdlog::level::info},
      {"folder not judged", true, std::unexpected(std::string("нет такого файла")), true,
       self_update_folder_unknown_text("нет такого файла"), spdlog::level::warn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebSource a;
    a.publish(doc("1.0.20"));
    VersionCheckOptions options = windows_documents();
    // No digest, so the offer cannot be withheld as the running build and the outcome rests on the
    // two settings below.
    options.own_sha256 = [] { return std::optional<std::string>{}; };
    // Both settings are given in every case, so the result does not depend on how or where the
    // test program was built.
    options.self_update_built_in = c.built_in;
    options.read_only_own_folder = [&] { return c.folder; };
    test::LogCapture cap(log::kSelfUpdater);
    auto run = check(config_with(a.base()), "1.0.18", options);
    ASSERT_TRUE(run.result) << run.result.error();
    EXPECT_EQ(run.result->has_value(), c.offered);
    EXPECT_EQ(of_kind<ev::SelfUpdateAvailable>(run.events).size(), c.offered ? 1u : 0u);
    EXPECT_TRUE(cap.contains(c.log_line, c.level)) << c.log_line;
    // A check that is left out makes no request, so the count is 0 there and 1 where the check
    // goes on.
    EXPECT_EQ(a.hit_count("/updater/version.json"), c.offered ? 1 : 0);
    const auto lines = of_kind<ev::LogLine>(run.events);
    // The line is sent as a marker built from a key, so the comparison is with the marker and not
    // with readable text.
    const bool told = std::any_of(lines.begin(), lines.end(),
                                  [](const ev::LogLine& l) { return l.text == marker(kSelfUpdateBySystemKey); });
    EXPECT_EQ(told, !c.offered) << "the page says who updates the launcher exactly when the check is left out";
  }
}

// The default judges the running executable's real folder: the test program's
// own build folder is writable, so the check goes on.
TEST(VersionCheck, TheRunningExecutablesFolderIsJudgedByDefault) {
  auto folder = read_only_running_executable_folder();
  ASSERT_TRUE(folder) << folder.error();
  // Two layers: the outer result says that the folder could be judged, and the missing inner path
  // says that it is not read-only.
  EXPECT_FALSE(folder->has_value()) << folder->value_or("").string();
  TempDir dir;
  // No file named launcher is created in the folder; the answer is about the folder that would
  // hold it.
  auto in_temp = read_only_executable_folder(dir / "launcher");
  ASSERT_TRUE(in_temp) << in_temp.error();
  EXPECT_FALSE(in_temp->has_value());
  auto missing = read_only_executable_folder(dir / "gone/launcher");
  EXPECT_FALSE(missing) << "a folder that is not there cannot be judged";
}

}  // namespace
}  // namespace launcher
