/*
 * Publishes a launcher executable into a release folder together with a signed description of it.
 * The executable is copied and hashed under a temporary name and renamed into place; its digest
 * and size then go into the version document, which is signed and written, followed by the
 * signature. The order matters because each step uses the result of the one before. Any failure
 * stops the run with an error text, and steps already done are not undone.
 */
#include "app/launcher_release.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/utf8_path.h"
#include "app/self_update.h"
#include "app/version_check.h"
#include "core/text.h"
#include "patcher/hashing.h"

namespace launcher {
namespace {

// Writes beside the target and renames over it, so a reader never sees half a file.
std::expected<void, std::string> write_replacing(const std::filesystem::path& target, std::string_view bytes) {
  // The temporary name only adds a suffix, so both files share one folder and the rename does not
  // have to cross file systems.
  auto tmp = target;
  tmp += ".tmp";
  {
    // The inner block closes the stream before the rename, which Windows can refuse for an open
    // file. The flush brings buffered write errors out before the state is tested.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return std::unexpected("не удалось записать " + path_to_utf8(tmp));
  }
  std::error_code ec;
  std::filesystem::rename(tmp, target, ec);
  if (ec) return std::unexpected("не удалось записать " + path_to_utf8(target) + ": " + ec.message());
  return {};
}

}  // namespace

std::string version_document_text(const UpdaterVersionInfo& info) {
  // ordered_json keeps the insertion order, where the plain type would sort the keys. The
  // signature covers these exact bytes, so order, indentation and the final newline are all part
  // of what is signed.
  nlohmann::ordered_json doc;
  doc["version"] = info.version;
  doc["url"] = info.url;
  doc["sha256"] = info.sha256;
  doc["changelog"] = info.changelog;
  // An unknown size leaves the member out instead of writing null or 0.
  if (info.size) doc["size"] = *info.size;
  return doc.dump(2) + "\n";
}

std::expected<UpdaterVersionInfo, std::string> publish_launcher(const LauncherReleaseRequest& request,
                                                               const DocumentSigner& sign) {
  // A version of spaces alone counts as missing, and the trimmed form is what gets published
  // below.
  if (text::trim(request.version).empty()) return std::unexpected(std::string("версия не указана (--version)"));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(request.executable, ec)) {
    return std::unexpected("исполняемый файл не найден или не является обычным файлом: " + path_to_utf8(request.executable));
  }
  const auto updater_dir = request.release_dir / "updater";
  std::filesystem::create_directories(updater_dir, ec);
  if (ec) return std::unexpected("не удалось создать " + path_to_utf8(updater_dir) + ": " + ec.message());

  const auto exe_target = request.release_dir / std::string(kDefaultLauncherRef);
  auto exe_tmp = exe_target;
  exe_tmp += ".tmp";
  std::filesystem::copy_file(request.executable, exe_tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected("не удалось скопировать " + path_to_utf8(request.executable) + ": " + ec.message());
  // The copy is hashed, not the source, so the digest describes the published bytes even if the
  // source changes meanwhile. An unreadable copy stops here, before the previous executable is
  // replaced.
  auto digest = patcher::hash_file_sha256(exe_tmp);
  if (!digest) return std::unexpected("не удалось прочитать " + path_to_utf8(exe_tmp) + ": " + digest.error());
  std::filesystem::rename(exe_tmp, exe_target, ec);
  if (ec) return std::unexpected("не удалось записать " + path_to_utf8(exe_target) + ": " + ec.message());

  const auto size = std::filesystem::file_size(exe_target, ec);
  if (ec) return std::unexpected("не удалось прочитать " + path_to_utf8(exe_target) + ": " + ec.message());
  UpdaterVersionInfo info{std::string(text::trim(request.version)), std::string(kDefaultLauncherRef), *digest,
                          request.changelog, "", size};
  const std::string document = version_document_text(info);
  // Signing comes before both writes, so a signer error leaves the existing document and signature
  // as they were.
  auto signature = sign(document);
  if (!signature) return std::unexpected("не удалось подписать version.json: " + signature.error());
  if (auto w = write_replacing(updater_dir / "version.json", document); !w) return std::unexpected(w.error());
  // The newline added here belongs to the signature file only and is not part of the signed bytes.
  if (auto w = write_replacing(updater_dir / std::string(kVersionSignatureName), *signature + "\n"); !w) {
    return std::unexpected(w.error());
  }
  return info;
}

}  // namespace launcher
