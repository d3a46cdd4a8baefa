/*
 * Moves an installed game between folders and answers what a folder holds and allows. The install
 * record supplies the list of files, the plan made from it drives the move, and the record is
 * written at the new place only after the files have arrived. Paths from the record or plan go
 * through resolve_local_path, so they stay below the folder they belong to. A move that stops
 * midway is not rolled back.
 */
#include "patcher/game_folder_move.h"

#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/utf8_path.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "patcher/installed_release.h"
#include "platform/platform.h"

namespace launcher::patcher {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return path_to_utf8(p); }

// One file across file systems: copied, compared with its original, then the original removed.
std::expected<void, std::string> copy_verify_remove(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // With no copy options, an existing target is an error and is not overwritten.
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) return std::unexpected(fmt::format("не удалось скопировать {}: {}", shown(from), ec.message()));
  const auto a = hash_file_sha256(from);
  const auto b = hash_file_sha256(to);
  if (!a || !b || *a != *b) {
    // The original is still in place at this point, so dropping the copy loses nothing.
    fs::remove(to, ec);
    if (!a) return std::unexpected(a.error());
    if (!b) return std::unexpected(b.error());
    return std::unexpected(fmt::format("копия {} не совпадает с оригиналом", shown(to)));
  }
  // Reached only with equal digests. If the removal fails, both files remain and the move stops
  // with an error.
  fs::remove(from, ec);
  if (ec) return std::unexpected(fmt::format("не удалось удалить {} после копирования: {}", shown(from), ec.message()));
  return {};
}

}  // namespace

std::expected<GameMoveReport, std::string> move_game_files(const fs::path& from, const fs::path& to,
                                                           const GameMovePlan& plan) {
  std::error_code ec;
  struct Step {
    fs::path source, target;
  };
  // The first pass resolves and checks the whole plan without changing anything: if the third of
  // three targets is taken, the first two files have not moved either.
  std::vector<Step> steps;
  for (const auto& f : plan.files) {
    auto source = resolve_local_path(from, f);
    auto target = resolve_local_path(to, f);
    if (!source) return std::unexpected(source.error());
    if (!target) return std::unexpected(target.error());
    // The link itself is examined, so even a dangling link counts as a file in the way. This
    // matters because a rename can silently replace its target.
    if (fs::exists(fs::symlink_status(*target, ec)))
      return std::unexpected(fmt::format("в папке {} уже есть {}", shown(to), f));
    steps.push_back({std::move(*source), std::move(*target)});
  }
  GameMoveReport report;
  for (const auto& s : steps) {
    // Links are not followed: a link or folder at a planned name counts as missing and stays where
    // it is.
    if (!fs::is_regular_file(fs::symlink_status(s.source, ec))) {
      ++report.missing;
      continue;
    }
    fs::create_directories(s.target.parent_path(), ec);
    if (ec)
      return std::unexpected(
          fmt::format("не удалось создать папку {}: {}", shown(s.target.parent_path()), ec.message()));
    fs::rename(s.source, s.target, ec);
    if (!ec) {
      ++report.renamed;
      continue;
    }
    // Only a move between file systems falls back to copying; another failure, such as denied
    // access, ends the move.
    if (ec != std::errc::cross_device_link)
      return std::unexpected(fmt::format("не удалось перенести {}: {}", shown(s.source), ec.message()));
    if (auto moved = copy_verify_remove(s.source, s.target); !moved) return std::unexpected(moved.error());
    ++report.copied;
  }
  // Folders go last, once their files have left. One that still holds something fails to be
  // removed, and that error is ignored.
  for (const auto& folder : plan.folders) {
    if (auto dir = resolve_local_path(from, folder)) fs::remove(*dir, ec);  // only when empty
  }
  return report;
}

bool holds_installed_game(const fs::path& folder) {
  const auto record = installed_release_path(folder);
  return record && !load_installed_release(*record).files.empty();
}

std::uint64_t installed_game_bytes(const fs::path& folder) {
  const auto record = installed_release_path(folder);
  if (!record) return 0;
  std::uint64_t total = 0;
  std::error_code ec;
  for (const auto& f : load_installed_release(*record).files) {
    auto path = resolve_local_path(folder, f);
    if (!path) continue;
    // On failure the returned size is the largest possible value, so a missing file must be kept
    // out of the sum.
    const auto size = fs::file_size(*path, ec);
    if (!ec) total += size;
  }
  return total;
}

std::expected<GameMoveReport, std::string> move_installed_game(const fs::path& from, const fs::path& to) {
  const auto old_record = installed_release_path(from);
  const auto new_record = installed_release_path(to);
  // No record, or one without files, is a success with all counts at zero.
  if (!old_record || !new_record) return GameMoveReport{};
  const InstalledRelease record = load_installed_release(*old_record);
  if (record.files.empty()) return GameMoveReport{};
  auto moved = move_game_files(from, to, plan_game_move(record.files));
  if (!moved) return moved;
  // The new record is saved before the old one is removed, so a failed save still leaves the file
  // list on disk.
  if (auto saved = save_installed_release(*new_record, record); !saved) return std::unexpected(saved.error());
  std::error_code ec;
  fs::remove(*old_record, ec);
  return moved;
}

FolderFacts read_folder_facts(const fs::path& folder) {
  FolderFacts facts;
  std::error_code ec;
  const auto st = fs::status(folder, ec);
  facts.exists = !ec && fs::exists(st);
  facts.is_directory = facts.exists && fs::is_directory(st);
  // For a missing folder or a plain file, the remaining facts keep their defaults and no probe is
  // made.
  if (!facts.is_directory) return facts;
  // Writable when a file can be made there (permissions alone do not tell, e.g. a read-only mount).
  const fs::path probe = folder / ".launcher-write-probe.tmp";
  {
    std::ofstream out(probe, std::ios::binary);
    facts.writable = out.is_open();
  }
  // The inner block has closed the probe by now; Windows would not delete it while it is open.
  fs::remove(probe, ec);
  if (auto free = platform::free_disk_space(folder)) facts.free_bytes = *free;
  return facts;
}

}  // namespace launcher::patcher
