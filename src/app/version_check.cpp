/*
 * Walks the configured sources in order, reads a version document and its signature from each,
 * verifies the raw bytes before parsing them, and hands the result to CheckState, which keeps the
 * highest version above the running one. A source that cannot be read, verified or parsed is
 * logged and passed over. Only a client that cannot be built or a local download reference that
 * cannot be resolved ends the check with an error. The offer is sent as one event after the last
 * source and is also returned.
 */
#include "app/version_check.h"

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "core/utf8_path.h"
#include "app/local_read.h"
#include "app/self_update.h"
#include "app/version_compare.h"
#include "app/version_document.h"
#include "app/version_signature.h"
#include "core/log.h"
#include "core/text.h"
#include "core/update_source.h"
#include "net/http_client.h"
#include "net/http_profiles.h"
#include "patcher/hashing.h"
#include "platform/platform.h"

namespace launcher {
namespace {

// What one check shares across its sources. It holds the options by reference, so it must not
// outlive the caller's object.
struct CheckState {
  std::string current;
  std::string key;  // trimmed manifest key
  std::shared_ptr<spdlog::logger> log;
  const VersionCheckOptions& options;
  std::optional<UpdaterVersionInfo> best;
  // The outer optional says whether the hash was asked for, the inner one whether there is any, so
  // a failed attempt is not repeated for the next document.
  std::optional<std::optional<std::string>> own_sha256;  // asked once

  // A build published under a higher number than the one it was built with
  // would otherwise be installed again at every start.
  bool is_running_build(const UpdaterVersionInfo& doc) {
    if (!own_sha256) own_sha256 = options.own_sha256 ? options.own_sha256() : std::nullopt;
    // Only the document's hash is lowercased, so the hook has to deliver lowercase hex for a
    // match. Without an own hash the answer is false and the offer stands.
    return *own_sha256 && text::to_lower_ascii(text::trim(doc.sha256)) == **own_sha256;
  }

  void consider(UpdaterVersionInfo doc) {
    // The cheap version test comes first, so the running executable is hashed only once a higher
    // version turns up.
    if (!is_newer_version(doc.version, current)) {
      log->info("Обновление не требуется: сервер {} <= текущая {}", doc.version, current);
      return;
    }
    if (is_running_build(doc)) {
      log->warn("Обновление {} не предлагается: это та же сборка, что уже запущена (sha256: {}, источник: {})",
                doc.version, doc.sha256, doc.source_base_url);
      return;
    }
    log->info("Найдено обновление: {} > {} (источник: {})", doc.version, current, doc.source_base_url);
    // The comparison is strict, so the earlier source wins a tie: with 1.1 running and sources
    // offering 1.2, 1.3 and 1.3, the second document is kept.
    if (!best || is_newer_version(doc.version, best->version)) best = std::move(doc);
  }
};

// A version document is a few lines and a changelog; its signature is 88
// characters of Base64. A mirror that sends more is not held in memory.
constexpr std::size_t kMaxVersionDocumentBytes = 1u << 20;
constexpr std::size_t kMaxVersionSignatureBytes = 4u << 10;

std::expected<net::HttpResponse, std::string> get_bounded(const net::HttpClient& client, std::string url,
                                                          std::size_t limit) {
  net::HttpRequest request;
  request.url = std::move(url);
  request.max_body_bytes = limit;
  return client.send(request);
}

// A build's default download is named in its documents' folder when the
// document leaves it blank; the Windows set keeps the blank, whose meaning is
// "updater/Launcher.exe" everywhere.
void fill_default_download(UpdaterVersionInfo& doc, const UpdateDocuments& docs) {
  // Without this, self_update_download_target() would read the blank of a Linux document as the
  // Windows file; here it becomes "updater/linux/launcher" instead.
  if (docs.executable != kDefaultLauncherRef && text::trim(doc.url).empty()) doc.url = std::string(docs.executable);
}

// A remote source: the document at B + "/" + the version document's path.
void ask_remote(CheckState& st, const net::HttpClient& client, const std::string& base) {
  const UpdateDocuments& docs = st.options.documents;
  const std::string url = base + "/" + std::string(docs.version_document);
  st.log->info("Проверка обновления: GET {}", url);
  auto response = get_bounded(client, url, kMaxVersionDocumentBytes);
  if (!response) {
    st.log->warn("Проверка обновления: {} — ошибка запроса: {}", url, response.error());
    return;
  }
  if (!response->ok()) {
    st.log->warn("Проверка обновления: {} — HTTP {}", url, response->status_line());
    return;
  }
  std::optional<std::string> signature;
  // A signature that cannot be fetched leaves this empty instead of returning, so the verification
  // below decides and its error text reaches the log.
  if (auto sig = get_bounded(client, base + "/" + std::string(docs.signature), kMaxVersionSignatureBytes);
      sig && sig->ok()) {
    signature = std::move(sig->body);
  }
  // Works on the body exactly as received, since parsing and writing it out again could change
  // bytes that the signature covers.
  if (auto verified = verify_version_signature(response->body, signature, st.key); !verified) {
    st.log->warn("Проверка обновления: {} — подпись version.sig не принята, документ пропущен: {}", url,
                 verified.error());
    return;
  }
  auto doc = parse_version_document(response->body);
  if (!doc) {
    st.log->warn("Проверка обновления: {} — ошибка парсинга JSON: {}", url, doc.error());
    return;
  }
  st.log->info("Проверка обновления: сервер {} версия {} (текущая {})", url, doc->version, st.current);
  fill_default_download(*doc, docs);
  // A relative url is later joined under this base, so the download comes from the same mirror as
  // the document.
  doc->source_base_url = base;
  st.consider(std::move(*doc));
}

// A local folder: the version document under F. An unresolvable download
// reference ends the whole check.
std::expected<void, std::string> ask_local(CheckState& st, const std::filesystem::path& folder) {
  const UpdateDocuments& docs = st.options.documents;
  const auto path = document_path(folder, docs.version_document);
  st.log->info("Проверка обновления (локально): {}", path_to_utf8(path));
  auto bytes = read_local_document(path, kMaxVersionDocumentBytes);
  if (!bytes) {
    // An empty success means that this source is skipped and the loop goes on to the next; the
    // error return is kept for ending the whole check.
    st.log->warn("Проверка обновления: не удалось прочитать {}: {}", path_to_utf8(path), bytes.error());
    return {};
  }
  const auto sig_path = document_path(folder, docs.signature);
  std::optional<std::string> signature;
  if (auto sig = read_local_document(sig_path, kMaxVersionSignatureBytes)) signature = std::move(*sig);
  if (auto verified = verify_version_signature(*bytes, signature, st.key); !verified) {
    st.log->warn("Проверка обновления: подпись {} не принята, документ пропущен: {}", path_to_utf8(sig_path),
                 verified.error());
    return {};
  }
  auto doc = parse_version_document(*bytes);
  if (!doc) {
    st.log->warn("Проверка обновления: ошибка парсинга {}: {}", path_to_utf8(path), doc.error());
    return {};
  }
  // A blank url means the platform's default file under the folder, for Linux
  // folder/updater/linux/launcher; a given one is resolved against the folder.
  auto target = text::trim(doc->url).empty() ? join_under_base(folder, docs.executable)
                                             : resolve_local_file_ref(folder, doc->url);
  // Comes before consider(), so a bad reference ends the check even when the document's version is
  // not higher than the running one.
  if (!target) return std::unexpected(target.error());
  // An absolute path: the self-update takes it as it stands and does not join
  // it under the folder again, also when the folder was given relative.
  std::error_code absolute_ec;
  const auto absolute = std::filesystem::absolute(*target, absolute_ec);
  // If the absolute form cannot be had, the resolved path is used as it is.
  doc->url = path_to_utf8(absolute_ec ? *target : absolute);
  doc->source_base_url = path_to_utf8(folder);
  st.log->info("Проверка обновления (локально): версия {} (текущая {})", doc->version, st.current);
  st.consider(std::move(*doc));
  return {};
}

// Whether the launcher cannot replace itself; a folder whose access cannot be
// told does not stop the check (the replacement would report its own failure).
bool left_to_package_manager(spdlog::logger& log, const VersionCheckOptions& options) {
  // Tested first, so a build without the self-update does not probe its folder at all.
  if (!options.self_update_built_in) {
    log.info("{}", kSelfUpdateBuiltOutText);
    return true;
  }
  // A hook left null counts as a folder that can be written.
  if (!options.read_only_own_folder) return false;
  auto folder = options.read_only_own_folder();
  if (!folder) {
    log.warn("{}", self_update_folder_unknown_text(folder.error()));
    return false;
  }
  // The inner optional is empty when the folder is writable.
  if (!*folder) return false;
  log.info("{}", self_update_read_only_text(**folder));
  return true;
}

}  // namespace

// Hashes the file found at the running executable's path. Both a missing path and a failed read
// give nullopt, so the caller cannot tell them apart.
std::optional<std::string> running_executable_sha256() {
  auto exe = platform::current_executable_path();
  if (!exe) return std::nullopt;
  auto digest = patcher::hash_file_sha256(*exe);
  if (!digest) return std::nullopt;
  return *digest;
}

std::expected<std::optional<UpdaterVersionInfo>, std::string> check_launcher_version(
    const Config& config, std::string_view current_version, const EventSender& events,
    const VersionCheckOptions& options) {
  CheckState st{std::string(current_version),
                std::string(text::trim(config.server.manifest_public_key)),
                log::get(log::kSelfUpdater),
                options,
                std::nullopt,
                std::nullopt};
  st.log->info("Проверка обновления апдейтера: текущая версия {}", st.current);
  // Comes before the key and the sources, so a launcher that may not replace itself sends no
  // request and tells the page why.
  if (left_to_package_manager(*st.log, options)) {
    (void)events.send(ev::LogLine{marker(kSelfUpdateBySystemKey)});
    return std::optional<UpdaterVersionInfo>{};
  }
  // Without a key no document could be verified, so no source is asked; the result is "no update",
  // not an error.
  if (st.key.empty()) {
    st.log->warn("{}", kSelfUpdateNeedsKeyText);
    return std::optional<UpdaterVersionInfo>{};
  }

  // An optional lets the client be built inside the try block and still be used after it. Its
  // construction reports failure by exception, which is turned into the error text that callers of
  // this function expect.
  std::optional<net::HttpClient> client;
  try {
    client.emplace(net::make_version_check_client());
  } catch (const std::exception& e) { return std::unexpected(std::string(e.what())); }

  const auto sources = version_check_sources(config.server);
  st.log->info("Источники для проверки обновления: {}", debug_list(sources));

  for (const auto& source : sources) {
    auto parsed = parse_update_source(source);
    // One malformed entry does not keep the remaining sources from being asked.
    if (!parsed) {
      st.log->warn("Проверка обновления: некорректный источник '{}': {}", source, parsed.error());
      continue;
    }
    if (parsed->is_remote()) {
      ask_remote(st, *client, parsed->location);
    } else if (auto local = ask_local(st, parsed->local_path()); !local) {
      // Any offer already found in an earlier source is dropped with this return, and no event is
      // sent for it.
      return std::unexpected(local.error());
    }
  }

  if (st.best) {
    st.log->info("Предлагаю обновление до версии {} (sha256: {})", st.best->version, st.best->sha256);
    (void)events.send(ev::SelfUpdateAvailable{*st.best});
  } else {
    st.log->info("Обновление апдейтера не требуется (версия {} актуальна)", st.current);
  }
  return st.best;
}

}  // namespace launcher
