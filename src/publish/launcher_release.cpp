#include "publish/launcher_release.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/embedded_version.h"
#include "app/self_update.h"
#include "app/version_check.h"
#include "app/version_compare.h"
#include "core/text.h"
#include "core/utf8_path.h"
#include "patcher/hashing.h"
#include "platform/atomic_file.h"

namespace launcher::publish {
namespace {

// A reader never sees half a file: the write replaces the target whole.
std::expected<void, std::string> write_replacing(const std::filesystem::path& target, std::string_view bytes) {
  if (auto w = platform::write_file_atomic(target, bytes); !w)
    return std::unexpected("не удалось записать " + path_to_utf8(target) + ": " + w.error());
  return {};
}

// The version the program at `copy` (a copy of `given`) was built with must be
// the one it is published as: a launcher that gets it compares its own built-in
// version with the offer, and one published under a higher number than its own
// would be offered to itself again at every start.
std::expected<void, std::string> version_of_program(const std::filesystem::path& copy,
                                                    const std::filesystem::path& given, const std::string& version) {
  auto bytes = platform::read_file(copy);
  if (!bytes) return std::unexpected("не удалось прочитать " + path_to_utf8(copy) + ": " + bytes.error());
  auto built_in = embedded_launcher_version(*bytes);
  if (!built_in)
    return std::unexpected("не удалось определить версию сборки " + path_to_utf8(given) + ": " + built_in.error());
  if (*built_in != version)
    return std::unexpected("версия " + version + " (--version) не совпадает с версией, встроенной в " +
                           path_to_utf8(given) + ": " + *built_in);
  return {};
}

// The platform to publish for: the one asked for must be the one the
// executable is built for, when its header tells.
std::expected<LauncherPlatform, std::string> platform_of_program(const std::filesystem::path& copy,
                                                                 const std::filesystem::path& given,
                                                                 std::optional<LauncherPlatform> asked) {
  std::string head(4, '\0');
  {
    std::ifstream in(copy, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  const auto built_for = executable_platform(head);
  if (asked && built_for && *asked != *built_for)
    return std::unexpected("сборка " + path_to_utf8(given) + " предназначена для " +
                           std::string(launcher_platform_name(*built_for)) + ", а не для " +
                           std::string(launcher_platform_name(*asked)) + " (--platform)");
  return asked ? *asked : built_for.value_or(LauncherPlatform::Windows);
}

}  // namespace

std::string unorderable_version_text(std::string_view version) {
  return "версия '" + std::string(version) + "' не годится: лаунчер сравнивает только числа через точку (от 1 до " +
         std::to_string(kMaxVersionParts) + " частей, в каждой от 1 до " + std::to_string(kMaxVersionPartDigits) +
         " цифр без ведущих нулей, например 1.0.19)";
}

std::string version_document_text(const UpdaterVersionInfo& info) {
  nlohmann::ordered_json doc;
  doc["version"] = info.version;
  doc["url"] = info.url;
  doc["sha256"] = info.sha256;
  doc["changelog"] = info.changelog;
  if (info.size) doc["size"] = *info.size;
  return doc.dump(2) + "\n";
}

std::expected<UpdaterVersionInfo, std::string> publish_launcher(const LauncherReleaseRequest& request,
                                                                const DocumentSigner& sign) {
  const std::string version(text::trim(request.version));
  if (version.empty()) return std::unexpected(std::string("версия не указана (--version)"));
  if (!is_orderable_version(version)) return std::unexpected(unorderable_version_text(version));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(request.executable, ec)) {
    return std::unexpected("исполняемый файл не найден или не является обычным файлом: " +
                           path_to_utf8(request.executable));
  }
  // The platform is read from the file given, and again, with the version,
  // from the very bytes that are published.
  auto platform = platform_of_program(request.executable, request.executable, request.platform);
  if (!platform) return std::unexpected(platform.error());
  const UpdateDocuments docs = update_documents(*platform);
  const auto docs_dir = document_path(request.release_dir, docs.folder);
  std::filesystem::create_directories(docs_dir, ec);
  if (ec) return std::unexpected("не удалось создать " + path_to_utf8(docs_dir) + ": " + ec.message());
  const auto exe_target = document_path(request.release_dir, docs.executable);
  auto exe_tmp = exe_target;
  exe_tmp += ".tmp";
  std::filesystem::copy_file(request.executable, exe_tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected("не удалось скопировать " + path_to_utf8(request.executable) + ": " + ec.message());
  const auto drop_copy = [&] { std::filesystem::remove(exe_tmp, ec); };
  if (auto built_in = version_of_program(exe_tmp, request.executable, version); !built_in) {
    drop_copy();
    return std::unexpected(built_in.error());
  }
  if (auto copied = platform_of_program(exe_tmp, request.executable, *platform); !copied) {
    drop_copy();
    return std::unexpected(copied.error());
  }
  auto digest = patcher::hash_file_sha256(exe_tmp);
  if (!digest) {
    drop_copy();
    return std::unexpected("не удалось прочитать " + path_to_utf8(exe_tmp) + ": " + digest.error());
  }
  std::filesystem::rename(exe_tmp, exe_target, ec);
  if (ec) {
    drop_copy();
    return std::unexpected("не удалось записать " + path_to_utf8(exe_target) + ": " + ec.message());
  }

  const auto size = std::filesystem::file_size(exe_target, ec);
  if (ec) return std::unexpected("не удалось прочитать " + path_to_utf8(exe_target) + ": " + ec.message());
  UpdaterVersionInfo info{version, std::string(docs.executable), *digest, request.changelog, "", size};
  const std::string document = version_document_text(info);
  auto signature = sign(document);
  if (!signature) return std::unexpected("не удалось подписать version.json: " + signature.error());
  if (auto w = write_replacing(document_path(request.release_dir, docs.version_document), document); !w)
    return std::unexpected(w.error());
  if (auto w = write_replacing(document_path(request.release_dir, docs.signature), *signature + "\n"); !w) {
    return std::unexpected(w.error());
  }
  return info;
}

}  // namespace launcher::publish
