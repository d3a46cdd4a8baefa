// The manifest fetch against hostile and broken sources.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "patcher/manifest.h"
#include "patcher/update_run.h"
#include "publish/release_keys.h"
#include "support/patcher_fixtures.h"
#include "support/test_server.h"

namespace launcher::patcher {
using namespace launcher::publish;
namespace {
namespace fs = std::filesystem;
using launcher::test::RefusedPort;
using launcher::test::TestServer;

// Runs fetch_manifest against local HTTP servers and temporary folders, and checks the parsed
// manifest, the Russian error texts, the log lines and the number of requests per path. Source
// answers from a map of documents and can swap that map in the middle of a fetch; Fetch builds a
// context for one source and key and keeps its log. A test fills the source and sets its switches
// before it calls run, because the handler reads them while the fetch is going on. The hash only
// needs the shape of a SHA-256, 64 hex digits, as no file content is checked here.
const std::string kSha = std::string(64, 'a');

// The exact bytes matter, because signatures are made over this text. The argument takes
// ready-made JSON entries; without it the result is a valid manifest of version 7 that lists no
// files.
std::string manifest_text(const std::string& files = "") {
  return "{\n  \"version\": \"7\",\n  \"base_url\": \"\",\n  \"files\": [" + files + "]\n}\n";
}

// A source whose documents are set per path; unknown paths answer 404.
struct Source {
  // Guards docs and requested, which both the server's handler and the test's own thread use.
  std::mutex mu;
  std::map<std::string, std::string> docs;
  std::vector<std::string> requested;
  TestServer server;  // last: stopped before the state its handler uses

  Source() {
    server.http().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      // Recorded before the lookup, so a request that is answered with 404 is counted as well.
      requested.push_back(req.path);
      auto it = docs.find(req.path);
      if (it == docs.end()) {
        res.status = 404;
        return;
      }
      // This branch returns before the release switch below, so a gzipped source goes on serving
      // the same documents.
      if (gzip) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(test::gzip_compress(it->second), "application/json");
        return;
      }
      // The answer is filled before the documents are exchanged: the read that triggers the switch
      // still gets the old manifest, and the signature request after it meets the new release.
      // Reads are counted only while next_docs is not empty, and the exchange empties it, so the
      // switch happens once.
      res.set_content(it->second, "application/octet-stream");
      // A publisher switching the release right after this read.
      if (req.path == "/game/manifest.json" && !next_docs.empty() && ++manifest_reads >= switch_after_reads)
        docs = std::exchange(next_docs, {});
    });
    server.start();
  }
  // What the source serves once the manifest has been read once more.
  std::map<std::string, std::string> next_docs;
  // How many manifest reads it takes until the switch lands.
  int switch_after_reads = 1;
  // Raised by the handler, not set by the tests. With switch_after_reads at 2, the first read
  // brings it to 1 and changes nothing; the second brings it to 2 and swaps the documents.
  int manifest_reads = 0;
  // Every answer from now on gzip-encoded, as a CDN that compresses JSON does.
  bool gzip = false;
  void put(const std::string& path, const std::string& body) {
    std::lock_guard lock(mu);
    docs[path] = body;
  }
  int count(const std::string& path) {
    std::lock_guard lock(mu);
    return static_cast<int>(std::count(requested.begin(), requested.end(), path));
  }
};

// The log lives outside run, so a test can look at its lines after the fetch has returned. Tests
// that compare the whole log take a new Fetch for each fetch, or lines of an earlier one would be
// mixed in.
struct Fetch {
  test::EventLog log;
  std::expected<Manifest, std::string> run(const std::string& source, const std::string& key = {}) {
    test::TempDir game;
    auto ctx = test::make_context(log, game.path(), source, key);
    return fetch_manifest(*ctx);
  }
};

// A source that gzips what it serves without being asked: the signature is
// checked on the manifest's own bytes.
TEST(FetchManifest, EncodedManifestAndSignatureAreDecoded) {
  Source src;
  const auto key = generate_signing_key();
  const auto text = manifest_text();
  src.put("/game/manifest.json", text);
  // The line break after the Base64 text is not part of the signature and must be tolerated.
  src.put("/game/manifest.sig", sign_base64(key, text) + "\n");
  // The signature was made over the plain text, so a check against the compressed bytes would
  // fail.
  src.gzip = true;
  Fetch f;
  auto m = f.run(src.server.base_url(), public_key_hex(key));
  // gtest evaluates the streamed text only when the assertion fails, so error() is not called on
  // an accepted manifest.
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->version, "7");
}

TEST(FetchManifest, GameFolderFirstThenRoot) {
  Source src;
  src.put("/game/manifest.json", manifest_text());
  Fetch f;
  auto m = f.run(src.server.base_url());
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(f.log.log_lines(),
            (std::vector<std::string>{"Манифест получен (game/manifest.json)", "Манифест: v7 (0 файлов)"}));
  // The root is only a fallback: it is not requested once the game folder has given a manifest.
  EXPECT_EQ(src.count("/manifest.json"), 0);
  // Empty key: the signature is never asked for.
  EXPECT_EQ(src.count("/game/manifest.sig"), 0);

  Source root;
  const auto key = generate_signing_key();
  const auto text = manifest_text();
  root.put("/manifest.json", text);
  root.put("/manifest.sig", sign_base64(key, text) + "\n");
  Fetch g;
  // A trailing slash followed by a blank gives the same candidates.
  m = g.run(root.server.base_url() + "/ ", public_key_hex(key));
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(g.log.log_lines(), (std::vector<std::string>{"Манифест получен (корень базы данных)",
                                                         "Подпись манифеста проверена", "Манифест: v7 (0 файлов)"}));
  // The game folder is still tried first and answers 404. The signature is then taken from beside
  // the manifest that was found, not from the other location.
  EXPECT_EQ(root.count("/game/manifest.json"), 1);
  EXPECT_EQ(root.count("/manifest.sig"), 1);
  EXPECT_EQ(root.count("/game/manifest.sig"), 0);
}

// A release switched between the read of the manifest and that of its
// signature gives a pair that does not match: both are read again once. A
// signature that is wrong on a source that did not change fails as before.
TEST(FetchManifest, APairSwitchedBetweenItsTwoReadsIsReadAgain) {
  const auto key = generate_signing_key();
  // Signs the forged release. Its signature is well formed, but does not match the public key that
  // the fetch is given.
  const auto other = generate_signing_key();
  const std::string old_text = manifest_text();
  const std::string new_text = "{\n  \"version\": \"8\",\n  \"base_url\": \"\",\n  \"files\": []\n}\n";
  const std::map<std::string, std::string> old_release = {{"/game/manifest.json", old_text},
                                                          {"/game/manifest.sig", sign_base64(key, old_text)}};
  const std::map<std::string, std::string> new_release = {{"/game/manifest.json", new_text},
                                                          {"/game/manifest.sig", sign_base64(key, new_text)}};
  const std::map<std::string, std::string> forged = {{"/game/manifest.json", old_text},
                                                     {"/game/manifest.sig", sign_base64(other, old_text)}};
  // Between the publisher's two renames: the new signature beside the old manifest.
  const std::map<std::string, std::string> half_switched = {{"/game/manifest.json", old_text},
                                                            {"/game/manifest.sig", sign_base64(key, new_text)}};
  // The last column pins the number of tries, three at the most. With "half switched for two
  // reads", reads 1 and 2 both pair the old text with the new signature, the switch lands after
  // read 2, and read 3 gives a matching pair. In the last case the switch needs a fourth read,
  // which does not come, so the manifest is refused.
  const struct {
    std::string name;
    std::map<std::string, std::string> first, next;
    int switch_after_reads;
    std::optional<std::string> version;  // nullopt: refused
    int manifest_reads;
  } cases[] = {
      {"switched between the reads", old_release, new_release, 1, "8", 2},
      {"half switched for two reads", half_switched, new_release, 2, "8", 3},
      {"unchanged and good", old_release, {}, 1, "7", 1},
      {"unchanged and forged", forged, {}, 1, std::nullopt, 3},
      {"switched to a forged one", old_release, forged, 1, std::nullopt, 3},
      {"half switched for longer than the reads", half_switched, new_release, 4, std::nullopt, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source src;
    for (const auto& [path, body] : c.first) src.put(path, body);
    // Empty for the unchanged cases, which turns the switch off whatever switch_after_reads says.
    src.next_docs = c.next;
    src.switch_after_reads = c.switch_after_reads;
    Fetch f;
    auto m = f.run(src.server.base_url(), public_key_hex(key));
    // Checked before the result, so the number of tries is also proved for the refused cases.
    EXPECT_EQ(src.count("/game/manifest.json"), c.manifest_reads);
    if (!c.version) {
      ASSERT_FALSE(m.has_value());
      EXPECT_EQ(m.error(), "Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены.");
      continue;
    }
    ASSERT_TRUE(m.has_value()) << m.error();
    EXPECT_EQ(m->version, *c.version);
  }
}

TEST(FetchManifest, SourceFailures) {
  Source empty;
  Fetch f;
  EXPECT_EQ(f.run(empty.server.base_url()).error(),
            "Манифест не найден: 404 Not Found (пробовали \u2026/game/manifest.json и \u2026/manifest.json)");

  RefusedPort dead;
  Fetch g;
  const auto r = g.run(dead.base_url());
  ASSERT_FALSE(r.has_value());
  // What follows describes the connection failure itself, so only the fixed start is compared.
  EXPECT_TRUE(r.error().starts_with("Ошибка загрузки манифеста: ")) << r.error();

  Fetch h;
  // A source made of blanks alone counts as not given at all.
  EXPECT_EQ(h.run("  ").error(), "источник обновлений не указан");

  // A mirror that is down answers 503 on game/manifest.json: that is what the
  // player reads, not the root's 404, and it counts as a problem of the source.
  for (const int status : {503, 429, 500}) {
    SCOPED_TRACE(status);
    TestServer down;
    down.http().Get("/game/manifest.json", [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Retry-After", "120");
    });
    down.start();
    Fetch d;
    const auto e = d.run(down.base_url());
    ASSERT_FALSE(e.has_value());
    EXPECT_TRUE(e.error().starts_with(fmt::format("Ошибка загрузки манифеста: {} ", status))) << e.error();
    EXPECT_NE(e.error().find("(" + down.base_url() + "/game/manifest.json)"), std::string::npos) << e.error();
    // This check and the next one work from the error text, so a change to its wording can change
    // how the failure is classified.
    EXPECT_TRUE(looks_like_source_problem(e.error()));
    EXPECT_EQ(classify_run_failure(e.error(), 2), RunFailureKind::MirrorFailure);
  }
}

TEST(FetchManifest, HostileManifests) {
  const auto key = generate_signing_key();
  const auto pub = public_key_hex(key);
  const auto good = manifest_text(R"({"path": "a.dll", "size": 1, "sha256": ")" + kSha + R"("})");
  // Served with a matching signature below: the path rule has to hold for signed manifests too.
  const auto climbing = manifest_text(R"({"path": "../system/x.dll", "size": 1, "sha256": ")" + kSha + R"("})");
  // Many JSON readers let one of two equal keys win, so they could disagree about the version.
  // Here it has to be a parse error.
  const auto duplicate = "{\"version\": \"1\", \"version\": \"2\", \"base_url\": \"\", \"files\": []}";
  // In a raw string the escape stays six characters of JSON, and the NUL appears only after
  // parsing. The expected error is put together with std::string(1, '\0'), because a NUL inside a
  // plain literal would cut the text short when it becomes a string.
  const auto nul_path = manifest_text(R"({"path": "x\u0000y", "size": 1, "sha256": ")" + kSha + R"("})");
  // The changed byte is a blank added after the JSON. The document still parses, so only the
  // signature check can notice it.
  const struct {
    std::string name;
    std::string served;
    std::optional<std::string> sig;  // signature served (nullopt: 404)
    std::string key;
    std::string error;  // empty: accepted
    bool prefix = false;
  } cases[] = {
      {"signed", good, sign_base64(key, good), pub, ""},
      {"one byte changed after signing", good + " ", sign_base64(key, good), pub,
       "Подпись манифеста НЕДЕЙСТВИТЕЛЬНА. Возможно, файлы были изменены."},
      {"signature missing with a key configured", good, std::nullopt, pub,
       "Подпись манифеста (manifest.sig) не найдена, но проверка включена"},
      {"signature that is not Base64", good, "not base64!", pub, "Ошибка декодирования подписи (base64): ", true},
      {"key of 65 characters", good, sign_base64(key, good), pub + "a",
       "Публичный ключ должен быть 64-символьной hex-строкой (32 байта), получено 65 символов"},
      {"path out of the game folder, signed", climbing, sign_base64(key, climbing), pub,
       "Некорректный путь '../system/x.dll' в манифесте: путь выходит за пределы каталога игры"},
      {"duplicate keys, signed", duplicate, sign_base64(key, duplicate), pub, "Ошибка парсинга манифеста: ", true},
      {"garbage with no key", "<html>", std::nullopt, "", "Ошибка парсинга манифеста: ", true},
      {"key with Unicode blanks around it", good, sign_base64(key, good), "\u00a0" + pub + "\u3000", ""},
      {"NUL in a path, signed", nul_path, sign_base64(key, nul_path), pub,
       "Некорректный путь 'x" + std::string(1, '\0') + "y' в манифесте: путь содержит управляющие символы"},
  };
  for (const auto& c : cases) {
    Source src;
    src.put("/game/manifest.json", c.served);
    if (c.sig) src.put("/game/manifest.sig", *c.sig);
    Fetch f;
    const auto r = f.run(src.server.base_url(), c.key);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error();
      continue;
    }
    // A failing ASSERT leaves the whole test, so the cases after it do not run; a failing EXPECT
    // lets the loop go on.
    ASSERT_FALSE(r.has_value()) << c.name;
    if (c.prefix) EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
    else EXPECT_EQ(r.error(), c.error) << c.name;
    // A signature error must not come together with the line that reports a verified signature.
    // Other errors are not held to this, since a signed manifest can be refused for its content.
    EXPECT_FALSE(f.log.has_log_line("Подпись манифеста проверена") && c.error.starts_with("Подпись")) << c.name;
  }
}

TEST(FetchManifest, LocalFolderAndFileUrl) {
  test::TempDir rel;
  const auto key = generate_signing_key();
  // The doubled backslash is a JSON escape, so the parsed path has a single one. It is expected
  // back unchanged, not turned into a slash.
  const auto text = manifest_text(R"({"path": "a\\b.dll", "size": 3, "sha256": ")" + kSha + R"("})");
  test::write_file(rel.path() / "game" / "manifest.json", text);
  test::write_file(rel.path() / "game" / "manifest.sig", sign_base64(key, text));
  for (const auto& source : std::vector<std::string>{rel.path().string(), "file://" + rel.path().string()}) {
    Fetch f;
    auto m = f.run(source, public_key_hex(key));
    ASSERT_TRUE(m.has_value()) << source << ": " << m.error();
    ASSERT_EQ(m->files.size(), 1u);
    EXPECT_EQ(m->files[0].path, "a\\b.dll");
    // A local source logs no line about where the manifest was received from, unlike an HTTP
    // source.
    EXPECT_EQ(f.log.log_lines(), (std::vector<std::string>{"Подпись манифеста проверена", "Манифест: v7 (1 файлов)"}));
  }
  // Only game/manifest.json counts for a folder; a root manifest is not looked at.
  test::TempDir other;
  // The text is a valid manifest, so the failure below comes from its place and not from its
  // content.
  test::write_file(other.path() / "manifest.json", text);
  Fetch g;
  const auto r = g.run(other.path().string());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("Ошибка чтения локального манифеста " +
                                    (other.path() / "game" / "manifest.json").string() + ": "))
      << r.error();
  // A signature that is not UTF-8 counts as missing.
  test::write_file(rel.path() / "game" / "manifest.sig", "\xff\xfe");
  Fetch h;
  EXPECT_EQ(h.run(rel.path().string(), public_key_hex(key)).error(),
            "Подпись манифеста (manifest.sig) не найдена, но проверка включена");
}

}  // namespace
}  // namespace launcher::patcher
