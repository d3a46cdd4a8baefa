/*
 * Deletes files that a new release dropped and records that release as installed.
 * settle_installed_release compares the old record with the new manifest, has remove_dropped_files
 * delete the difference, and saves the new record last. If the run stops before the save, the old
 * record still names the dropped files and the next run repeats the work.
 */
#include "patcher/dropped_files.h"

#include <fmt/format.h>

#include "core/utf8_path.h"
#include "platform/safe_file.h"

namespace launcher::patcher {

DroppedOutcome remove_dropped_files(const std::filesystem::path& game_dir, const std::vector<std::string>& dropped) {
  using Kind = platform::BelowRemoval::Kind;
  DroppedOutcome out;
  for (const auto& path : dropped) {
    const auto result = platform::remove_regular_below(game_dir, path_from_utf8(path));
    switch (result.kind) {
      case Kind::Removed:
        out.removed.push_back(path);
        out.log_lines.push_back(fmt::format("Удалён файл, которого нет в новом выпуске: {}", path));
        break;
      // Already gone, so it is neither logged nor kept for another try.
      case Kind::Missing: break;
      case Kind::NotRegular:
      case Kind::LinkOnTheWay:
      case Kind::Failed:
        out.left.push_back(path);
        out.log_lines.push_back(fmt::format("Файла {} нет в новом выпуске, но он не удалён: {}", path, result.text));
        break;
    }
  }
  return out;
}

std::vector<std::string> settle_installed_release(const std::filesystem::path& record_file,
                                                  const std::filesystem::path& game_dir, const Manifest& installed,
                                                  std::optional<InstalledRelease> loaded) {
  const InstalledRelease before = loaded ? std::move(*loaded) : load_installed_release(record_file);
  InstalledRelease record = before;
  // Must run before record.files is overwritten, since the old list is what shows which files were
  // dropped.
  auto outcome = remove_dropped_files(game_dir, dropped_files(record.files, installed));
  record.files = installed_file_list(installed);
  // Paths still on disk stay listed, so the next call finds them dropped again and retries.
  record.files.insert(record.files.end(), outcome.left.begin(), outcome.left.end());
  record.manifest = serialize_manifest(installed);
  // A record that already says so is left as it is (every start of an
  // installed game comes here).
  if (record == before && std::filesystem::exists(record_file)) return std::move(outcome.log_lines);
  // A failed save only adds a log line, and the removals stand.
  if (auto saved = save_installed_release(record_file, record); !saved)
    outcome.log_lines.push_back(fmt::format("Не удалось сохранить список установленных файлов {}: {}",
                                            path_to_utf8(record_file), saved.error()));
  return std::move(outcome.log_lines);
}

}  // namespace launcher::patcher
