#include "patcher/manifest.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/update_source.h"
#include "patcher/install_paths.h"
#include "patcher/signature.h"

namespace launcher::patcher {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Manifest and signature bodies larger than this are refused: a hostile
// mirror must not be able to fill the memory with an endless document.
constexpr std::size_t kMaxDocumentBytes = 256u << 20;

struct DuplicateKey {
  std::string key;
};

// Records the first key that appears twice in one object; stops there. A
// syntax error stops it too and is left to the document reader to report.
struct DuplicateKeyCheck final : nlohmann::json_sax<json> {
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> duplicate;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    keys.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (keys.back().insert(k).second) return true;
    duplicate = k;
    return false;
  }
  bool end_object() override {
    keys.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

std::string field_error(std::string_view field, std::string_view what) {
  return fmt::format("поле '{}': {}", field, what);
}

std::uint64_t require_unsigned(const json& obj, const char* field) {
  const auto& v = obj.at(field);
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    throw std::invalid_argument(field_error(field, "ожидалось целое число без знака"));
  return v.get<std::uint64_t>();
}

std::string require_string(const json& obj, const char* field) {
  const auto& v = obj.at(field);
  if (!v.is_string()) throw std::invalid_argument(field_error(field, "ожидалась строка"));
  return v.get<std::string>();
}

FileEntry parse_entry(const json& e) {
  if (!e.is_object()) throw std::invalid_argument("элемент 'files' должен быть объектом");
  FileEntry f;
  f.path = require_string(e, "path");
  f.size = require_unsigned(e, "size");
  f.sha256 = require_string(e, "sha256");
  if (auto it = e.find("compressed"); it != e.end()) {
    if (!it->is_boolean()) throw std::invalid_argument(field_error("compressed", "ожидалось логическое значение"));
    f.compressed = it->get<bool>();
  }
  if (auto it = e.find("compressed_size"); it != e.end() && !it->is_null()) {
    f.compressed_size = require_unsigned(e, "compressed_size");
  }
  if (auto it = e.find("url_override"); it != e.end() && !it->is_null()) {
    f.url_override = require_string(e, "url_override");
  }
  return f;
}

std::optional<std::string> read_text_file(const fs::path& p, std::string* error = nullptr) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    if (error) *error = std::generic_category().message(errno);
    return std::nullopt;
  }
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    if (error) *error = std::generic_category().message(EISDIR);
    return std::nullopt;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) {
    if (error) *error = std::generic_category().message(EIO);
    return std::nullopt;
  }
  return std::move(ss).str();
}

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
  auto on_head = [&](const net::HttpResponse& head) {
    if (!head.ok()) {
      status = head.status_line();
      return false;
    }
    body_started = true;
    return true;
  };
  auto on_chunk = [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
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

std::uint64_t download_size(const FileEntry& entry) {
  if (entry.compressed && entry.compressed_size) return *entry.compressed_size;
  return entry.size;
}

std::expected<Manifest, std::string> parse_manifest(std::string_view bytes) {
  try {
    // A first pass without a document finds keys given twice (the reader
    // itself keeps the last one); a parse callback would do the same but
    // makes reading a large manifest many times slower.
    DuplicateKeyCheck check;
    json::sax_parse(bytes.begin(), bytes.end(), &check, nlohmann::detail::input_format_t::json, false);
    if (check.duplicate) throw DuplicateKey{std::move(*check.duplicate)};
    const json doc = json::parse(bytes.begin(), bytes.end());
    if (!doc.is_object()) throw std::invalid_argument("манифест должен быть объектом JSON");
    Manifest m;
    m.version = require_string(doc, "version");
    m.base_url = require_string(doc, "base_url");
    if (auto it = doc.find("mandatory_update"); it != doc.end()) {
      if (!it->is_boolean())
        throw std::invalid_argument(field_error("mandatory_update", "ожидалось логическое значение"));
      m.mandatory_update = it->get<bool>();
    }
    const auto& files = doc.at("files");
    if (!files.is_array()) throw std::invalid_argument(field_error("files", "ожидался массив"));
    m.files.reserve(files.size());
    for (const auto& e : files) m.files.push_back(parse_entry(e));
    return m;
  } catch (const DuplicateKey& d) {
    return std::unexpected(fmt::format("Ошибка парсинга манифеста: ключ '{}' повторяется", d.key));
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("Ошибка парсинга манифеста: {}", e.what()));
  }
}

std::expected<void, std::string> check_manifest_paths(const Manifest& manifest) {
  for (const auto& f : manifest.files) {
    auto clean = sanitize_manifest_path(f.path);
    if (!clean) return std::unexpected(fmt::format("Некорректный путь '{}' в манифесте: {}", f.path, clean.error()));
  }
  return {};
}

std::string serialize_manifest(const Manifest& manifest) {
  nlohmann::ordered_json doc;
  doc["version"] = manifest.version;
  doc["base_url"] = manifest.base_url;
  doc["mandatory_update"] = manifest.mandatory_update;
  auto files = nlohmann::ordered_json::array();
  for (const auto& f : manifest.files) {
    nlohmann::ordered_json e;
    e["path"] = f.path;
    e["size"] = f.size;
    e["sha256"] = f.sha256;
    e["compressed"] = f.compressed;
    if (f.compressed_size) e["compressed_size"] = *f.compressed_size;
    if (f.url_override) e["url_override"] = *f.url_override;
    files.push_back(std::move(e));
  }
  doc["files"] = std::move(files);
  return doc.dump(2) + "\n";
}

std::expected<Manifest, std::string> fetch_manifest_from(std::string_view source_text, std::string_view public_key,
                                                         const net::HttpClient& http, const EventSender& events) {
  auto source = parse_update_source(source_text);
  if (!source) return std::unexpected(source.error());
  const bool check_signature = !trim_ascii(public_key).empty();
  FetchedManifest fetched;

  if (source->is_remote()) {
    std::string_view base = source->location;
    while (base.ends_with('/')) base.remove_suffix(1);
    base = trim_ascii(base);
    while (base.ends_with('/')) base.remove_suffix(1);
    const std::pair<std::string, std::string> candidates[] = {
        {fmt::format("{}/game/manifest.json", base), fmt::format("{}/game/manifest.sig", base)},
        {fmt::format("{}/manifest.json", base), fmt::format("{}/manifest.sig", base)},
    };
    std::string last_failure = "нет ответа";
    const std::string* signature_url = nullptr;
    for (const auto& [manifest_url, sig_url] : candidates) {
      auto got = get_document(http, manifest_url);
      if (got.kind == GetKind::Transport) return std::unexpected(fmt::format("Ошибка загрузки манифеста: {}", got.text));
      if (got.kind == GetKind::Read) return std::unexpected(fmt::format("Ошибка чтения манифеста: {}", got.text));
      if (got.kind == GetKind::Status) {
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
    if (!signature_url)
      return std::unexpected(fmt::format(
          "Манифест не найден: {} (пробовали \u2026/game/manifest.json и \u2026/manifest.json)", last_failure));
    if (check_signature) {
      auto sig = get_document(http, *signature_url);
      if (sig.kind == GetKind::Body) fetched.signature = std::move(sig.text);
    }
  } else {
    const fs::path manifest_path = source->local_path() / "game" / "manifest.json";
    std::string error;
    auto bytes = read_text_file(manifest_path, &error);
    if (!bytes)
      return std::unexpected(fmt::format("Ошибка чтения локального манифеста {}: {}", manifest_path.string(), error));
    fetched.bytes = std::move(*bytes);
    if (check_signature) {
      fs::path sig_path = manifest_path;
      sig_path.replace_extension("sig");
      auto sig = read_text_file(sig_path);
      if (sig && is_valid_utf8(*sig)) fetched.signature = std::move(*sig);
    }
  }

  if (check_signature) {
    auto ok = verify_manifest_signature(fetched.bytes, fetched.signature, public_key);
    if (!ok) return std::unexpected(ok.error());
    (void)events.send(ev::LogLine{"Подпись манифеста проверена"});
  }
  auto manifest = parse_manifest(fetched.bytes);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto paths = check_manifest_paths(*manifest); !paths) return std::unexpected(paths.error());
  (void)events.send(ev::LogLine{fmt::format("Манифест: v{} ({} файлов)", manifest->version, manifest->files.size())});
  return manifest;
}

std::expected<Manifest, std::string> fetch_manifest(const PatcherContext& ctx) {
  return fetch_manifest_from(ctx.source(), ctx.config.server.manifest_public_key, ctx.http, ctx.events);
}

}  // namespace launcher::patcher
