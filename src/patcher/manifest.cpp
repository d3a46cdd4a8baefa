#include "patcher/manifest.h"

#include "core/messages.h"
#include "patcher/json_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/utf8_path.h"
#include "core/text.h"
#include "core/crash.h"
#include "core/update_source.h"
#include "patcher/install_paths.h"
#include "patcher/signature.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {

// A manifest whose signature fails is read again this many times, this far apart.
constexpr int kSwitchedPairReads = 2;
constexpr std::chrono::milliseconds kSwitchedPairPause{250};

// Manifest and signature bodies larger than this are refused: a hostile
// mirror must not be able to fill the memory with an endless document.
constexpr std::size_t kMaxDocumentBytes = 256u << 20;

// Fills `error`, when given, only on failure. The result is raw bytes with no encoding check, so
// the caller tests for UTF-8 itself.
std::optional<std::string> read_text_file(const fs::path& p, std::string* error = nullptr) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    if (error) *error = std::generic_category().message(errno);
    return std::nullopt;
  }
  std::error_code ec;
  // On some platforms opening a folder as a stream succeeds, so the open test above does not rule
  // one out.
  if (fs::is_directory(p, ec)) {
    if (error) *error = std::generic_category().message(EISDIR);
    return std::nullopt;
  }
  std::ostringstream ss;
  // An empty file inserts nothing and sets failbit on `ss`. That state is not tested, so an empty
  // file yields an empty string, not an error.
  ss << in.rdbuf();
  if (in.bad()) {
    if (error) *error = std::generic_category().message(EIO);
    return std::nullopt;
  }
  return std::move(ss).str();
}

// The kinds are kept apart because the manifest fetch reacts differently: Status lets it try the
// next address, while Transport and Read end it at once.
enum class GetKind { Body, Status, Transport, Read };
struct GetResult {
  GetKind kind;
  std::string text;  // body, status line or error text
};

GetResult get_document(const net::HttpClient& http, const std::string& url) {
  net::HttpRequest req;
  req.url = url;
  std::string body;
  bool too_big = false;
  std::optional<std::string> status;
  bool body_started = false;
  // Returning false for a non-2xx head refuses the body, so an error page is never collected as a
  // document.
  auto on_head = [&](const net::HttpResponse& head) {
    if (!head.ok()) {
      status = head.status_line();
      return false;
    }
    body_started = true;
    return true;
  };
  auto on_chunk = [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
    // Tested before the append, so `body` never grows past the limit; a document of exactly
    // 268435456 bytes still passes.
    if (body.size() + chunk.size() > kMaxDocumentBytes) {
      too_big = true;
      return fmt::format("документ больше {} байт", kMaxDocumentBytes);
    }
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return std::nullopt;
  };
  auto res = http.send_streamed(req, on_head, on_chunk);
  if (!res) {
    // A failure after a 2xx head arrived is a failed body read.
    if (too_big || body_started) return {GetKind::Read, res.error()};
    return {GetKind::Transport, res.error()};
  }
  if (!res->ok()) return {GetKind::Status, res->status_line()};
  return {GetKind::Body, std::move(body)};
}

}  // namespace

// For size 1000 and compressed_size 400 this gives 400 when `compressed` is set, and 1000 when it
// is not, even though a compressed size is stated.
std::uint64_t download_size(const FileEntry& entry) {
  if (entry.compressed && entry.compressed_size) return *entry.compressed_size;
  return entry.size;
}

namespace {

// What the path rules make of one entry: its key on disk, or the message.
using PathKey = std::expected<std::string, std::string>;

PathKey path_key(const FileEntry& f) {
  auto clean = sanitize_manifest_path(f.path);
  if (!clean) return std::unexpected(fmt::format("Некорректный путь '{}' в манифесте: {}", f.path, clean.error()));
  // Replacing it would leave the next run a fresh, unlocked lock file.
  if (is_folder_lock_path(*clean))
    return std::unexpected(
        fmt::format("Некорректный путь '{}' в манифесте: имя файла блокировки обновлений лаунчера", f.path));
  return local_file_key(*clean);
}

// Entries per thread below which the keys are made on the calling thread alone.
constexpr std::size_t kKeysPerThread = 8192;

}  // namespace

std::expected<void, std::string> check_manifest_paths(const Manifest& manifest) {
  // The keys of a large release are made on a few threads; the verdict goes
  // over them in order, so the first entry at fault is the one named.
  const std::size_t n = manifest.files.size();
  std::vector<PathKey> keys(n);
  const std::size_t threads =
      std::clamp<std::size_t>(n / kKeysPerThread, 1, std::min(4u, platform::hardware_concurrency()));
  std::vector<std::exception_ptr> failures(threads);
  {
    std::vector<std::jthread> helpers;
    const std::size_t per = (n + threads - 1) / threads;
    const auto make_keys = [&](std::size_t t) {
      try {
        for (std::size_t i = t * per; i < std::min(n, (t + 1) * per); ++i) keys[i] = path_key(manifest.files[i]);
      } catch (...) { failures[t] = std::current_exception(); }
    };
    for (std::size_t t = 1; t < threads; ++t)
      helpers.emplace_back([&make_keys, t] {
        const crash::ThreadSignalStack signal_stack;
        make_keys(t);
      });
    make_keys(0);
  }
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  // Two entries for one file on disk would share one temporary file and
  // overwrite each other for ever.
  std::unordered_map<std::string_view, const std::string*> seen;
  seen.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& key = keys[i];
    if (!key) return std::unexpected(key.error());
    if (auto [it, fresh] = seen.emplace(*key, &manifest.files[i].path); !fresh)
      return std::unexpected(fmt::format("Некорректный путь '{}' в манифесте: тот же файл, что и '{}'",
                                         manifest.files[i].path, *it->second));
  }
  return {};
}

std::string serialize_manifest(const Manifest& manifest) {
  // Written out directly, byte for byte what the JSON library's two-space
  // dump of the same document gives (a release of 50,000 files is
  // serialised on every start, for its digest and the installed record).
  std::string out;
  std::size_t room = 200;
  for (const auto& f : manifest.files) room += f.path.size() + 330;
  out.reserve(room);
  auto key = [&](std::string_view indent, std::string_view name) {
    out += indent;
    out += '"';
    out += name;
    out += "\": ";
  };
  auto boolean = [&](std::string_view indent, std::string_view name, bool value) {
    key(indent, name);
    out += value ? "true" : "false";
  };
  auto number = [&](std::string_view indent, std::string_view name, std::optional<std::uint64_t> value) {
    if (!value) return;
    key(indent, name);
    append_json_number(out, *value);
  };
  constexpr std::string_view kTop = ",\n  ", kField = ",\n      ";
  out += "{";
  key("\n  ", "version");
  append_json_string(out, manifest.version);
  key(kTop, "base_url");
  append_json_string(out, manifest.base_url);
  boolean(kTop, "mandatory_update", manifest.mandatory_update);
  number(kTop, "release_sequence", manifest.release_sequence);
  number(kTop, "expires_unix_sec", manifest.expires_unix_sec);
  key(kTop, "files");
  if (manifest.files.empty()) {
    out += "[]\n}\n";
    return out;
  }
  out += "[";
  bool first = true;
  for (const auto& f : manifest.files) {
    out += first ? "\n    {" : ",\n    {";
    first = false;
    key("\n      ", "path");
    append_json_string(out, f.path);
    number(kField, "size", f.size);
    key(kField, "sha256");
    append_json_string(out, f.sha256);
    boolean(kField, "compressed", f.compressed);
    number(kField, "compressed_size", f.compressed_size);
    const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
        {"url_override", &f.url_override},
        {"chunk_index_sha256", &f.chunk_index_sha256},
        {"chunk_tree_sha256", &f.chunk_tree_sha256},
    };
    for (const auto& [name, value] : texts) {
      if (!*value) continue;
      key(kField, name);
      append_json_string(out, **value);
    }
    out += "\n    }";
  }
  out += "\n  ]\n}\n";
  return out;
}

std::expected<Manifest, Error> fetch_manifest_with_kind(std::string_view source_text, std::string_view public_key,
                                                        const net::HttpClient& http, const EventSender& events) {
  auto source = parse_update_source(source_text);
  if (!source) return failure(ErrorKind::Other, source.error());
  const bool check_signature = !text::trim(public_key).empty();
  // The manifest and its signature are two reads: a release switched between
  // them gives a pair that does not match, so a failed check reads both again once.
  const auto fetch_pair = [&]() -> std::expected<FetchedManifest, Error> {
    FetchedManifest fetched;
    if (source->is_remote()) {
      std::string_view base = source->location;
      while (base.ends_with('/')) base.remove_suffix(1);
      base = text::trim(base);
      while (base.ends_with('/')) base.remove_suffix(1);
      const std::pair<std::string, std::string> candidates[] = {
          {fmt::format("{}/game/manifest.json", base), fmt::format("{}/game/manifest.sig", base)},
          {fmt::format("{}/manifest.json", base), fmt::format("{}/manifest.sig", base)},
      };
      std::string last_failure = "нет ответа";
      // A status other than 404 (a mirror that is down, 503 or 429) says more
      // than the root candidate's 404 after it.
      std::optional<std::string> outage;
      const std::string* signature_url = nullptr;
      for (const auto& [manifest_url, sig_url] : candidates) {
        auto got = get_document(http, manifest_url);
        if (got.kind == GetKind::Transport)
          return failure(ErrorKind::Source, fmt::format("Ошибка загрузки манифеста: {}", got.text));
        if (got.kind == GetKind::Read)
          return failure(ErrorKind::Source, fmt::format("Ошибка чтения манифеста: {}", got.text));
        if (got.kind == GetKind::Status) {
          if (!outage && !got.text.starts_with("404"))
            outage = fmt::format("Ошибка загрузки манифеста: {} ({})", got.text, manifest_url);
          last_failure = std::move(got.text);
          continue;
        }
        (void)events.send(ev::LogLine{manifest_url.find("/game/manifest.json") != std::string::npos
                                          ? "Манифест получен (game/manifest.json)"
                                          : "Манифест получен (корень базы данных)"});
        fetched.bytes = std::move(got.text);
        signature_url = &sig_url;
        break;
      }
      if (!signature_url && outage) return failure(ErrorKind::Source, std::move(*outage));
      if (!signature_url)
        return failure(
            ErrorKind::Source,
            fmt::format("Манифест не найден: {} (пробовали \u2026/game/manifest.json и \u2026/manifest.json)",
                        last_failure));
      if (check_signature) {
        auto sig = get_document(http, *signature_url);
        if (sig.kind == GetKind::Body) fetched.signature = std::move(sig.text);
      }
    } else {
      const fs::path manifest_path = source->local_path() / "game" / "manifest.json";
      auto bytes = platform::read_file(manifest_path);
      if (!bytes)
        return failure(ErrorKind::SourceGone, fmt::format("Ошибка чтения локального манифеста {}: {}",
                                                          path_to_utf8(manifest_path), bytes.error()));
      fetched.bytes = std::move(*bytes);
      if (check_signature) {
        fs::path sig_path = manifest_path;
        sig_path.replace_extension("sig");
        auto sig = read_text_file(sig_path);
        if (sig && text::valid_utf8(*sig)) fetched.signature = std::move(*sig);
      }
    }
    return fetched;
  };
  auto fetched = fetch_pair();
  if (!fetched) return std::unexpected(fetched.error());

  if (check_signature) {
    // A source that serves no signature lacks a file; one that serves a
    // wrong signature may serve altered files.
    const auto signature_failure = [&](std::string text) {
      return failure(fetched->signature ? ErrorKind::Other : ErrorKind::Source, std::move(text));
    };
    auto ok = verify_manifest_signature(fetched->bytes, fetched->signature, public_key);
    // The publisher renames the signature and then the manifest: a read that
    // fell between the two renames sees the new signature beside the old
    // manifest until the second rename lands, so the pair is read again after
    // a short pause, a bounded number of times.
    for (int attempt = 0; !ok && attempt < kSwitchedPairReads; ++attempt) {
      std::this_thread::sleep_for(kSwitchedPairPause);
      auto again = fetch_pair();
      if (!again) break;
      fetched = std::move(again);
      ok = verify_manifest_signature(fetched->bytes, fetched->signature, public_key);
    }
    if (!ok) return signature_failure(ok.error());
    (void)events.send(ev::LogLine{"Подпись манифеста проверена"});
  }
  auto manifest = parse_manifest(fetched->bytes);
  if (!manifest) return failure(ErrorKind::Source, manifest.error());
  if (auto paths = check_manifest_paths(*manifest); !paths) return failure(ErrorKind::Other, paths.error());
  (void)events.send(ev::LogLine{fmt::format("Манифест: v{} ({} файлов)", manifest->version, manifest->files.size())});
  return std::move(*manifest);
}

std::expected<Manifest, std::string> fetch_manifest_from(std::string_view source, std::string_view public_key,
                                                         const net::HttpClient& http, const EventSender& events) {
  auto manifest = fetch_manifest_with_kind(source, public_key, http, events);
  if (!manifest) return std::unexpected(std::move(manifest.error().text));
  return std::move(*manifest);
}

std::expected<Manifest, std::string> fetch_manifest(const PatcherContext& ctx) {
  return fetch_manifest_from(ctx.source(), ctx.config.server.manifest_public_key, ctx.http, ctx.events);
}

}  // namespace launcher::patcher
