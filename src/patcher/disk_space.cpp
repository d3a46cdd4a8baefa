/*
 * Estimates the peak disk space of an update and compares it with what is free. plan_writes turns
 * each manifest entry into bytes still to write and bytes freed afterwards, using the file lengths
 * on disk now, and space_needed reduces that plan to one number. Free space is read at the nearest
 * existing folder, since the game folder may not have been created yet.
 */
#include "patcher/disk_space.h"

#include <algorithm>
#include <functional>

#include "core/i18n.h"
#include "core/utf8_path.h"
#include "patcher/hashing.h"
#include "patcher/install_paths.h"
#include "platform/platform.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {

// Links are not followed, and a link, a missing file or an unreadable length counts as 0, which
// makes the estimate larger rather than smaller.
std::uint64_t length_of(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(p, ec))) return 0;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

}  // namespace

std::uint64_t space_needed(const std::vector<PlannedWrite>& plan, unsigned parallel) {
  std::uint64_t growth = 0;
  std::vector<std::uint64_t> held;
  held.reserve(plan.size());
  for (const auto& w : plan) {
    // A file splits into lasting growth and space held only until it finishes. With 100 written
    // and 80 freed, growth is 20 and 80 is held. One that shrinks earns no credit, as it may
    // finish last.
    growth += w.temp_bytes > w.freed_after ? w.temp_bytes - w.freed_after : 0;
    held.push_back(std::min(w.temp_bytes, w.freed_after));
  }
  // At least one file is assumed under way, and an empty plan gives 0. With growth 20 and held 80
  // and 50, one task needs 100 and two need 150.
  const auto top = std::min<std::size_t>(std::max(parallel, 1u), held.size());
  std::partial_sort(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(top), held.end(), std::greater<>());
  for (std::size_t i = 0; i < top; ++i) growth += held[i];
  return growth;
}

std::vector<PlannedWrite> plan_writes(const fs::path& game_dir, const std::vector<FileEntry>& files) {
  std::vector<PlannedWrite> plan;
  plan.reserve(files.size());
  for (const auto& e : files) {
    auto target = resolve_local_path(game_dir, e.path);
    if (!target) continue;  // the download itself reports the path
    const std::uint64_t old = length_of(*target);
    PlannedWrite w;
    if (e.compressed) {
      const std::uint64_t copy = e.compressed_size.value_or(e.size);
      // Capped at copy so that an oversized leftover cannot make the subtraction below wrap.
      const std::uint64_t kept = std::min(copy, length_of(temp_path_for(*target, true)));
      // A copy of 40 with 10 kept and a plain size of 100 still writes 130. The full 40 is freed
      // later, as the kept part goes too.
      w.temp_bytes = copy - kept + e.size;
      w.freed_after = copy + old;
    } else {
      const std::uint64_t kept = std::min(e.size, length_of(temp_path_for(*target, false)));
      w.temp_bytes = e.size - kept;
      w.freed_after = old;
    }
    plan.push_back(w);
  }
  return plan;
}

fs::path existing_folder_of(const fs::path& path) {
  // Made absolute first, so that a relative path can climb past its own first component; the loop
  // ends at the root at the latest.
  fs::path p = fs::absolute(path);
  std::error_code ec;
  while (!fs::is_directory(p, ec) && p.has_relative_path()) p = p.parent_path();
  return p;
}

namespace {

std::string short_text(const fs::path& game_dir, std::uint64_t needed, std::uint64_t free,
                       const std::string& language) {
  return i18n::translate(language, "launcherDiskSpaceShort",
                         {{"needed", format_size(needed)},
                          {"free", format_size(free)},
                          {"path", path_to_utf8(fs::absolute(game_dir).lexically_normal())}});
}

}  // namespace

std::string disk_space_short_text(const fs::path& game_dir, const std::vector<FileEntry>& files, unsigned parallel,
                                  const std::string& language) {
  const std::uint64_t needed = space_needed(plan_writes(game_dir, files), parallel);
  const auto free = platform::free_disk_space(existing_folder_of(game_dir));
  return short_text(game_dir, needed, free.value_or(0), language);
}

std::expected<void, std::string> check_disk_space(const fs::path& game_dir, const std::vector<FileEntry>& files,
                                                  unsigned parallel, const std::string& language) {
  const std::uint64_t needed = space_needed(plan_writes(game_dir, files), parallel);
  const fs::path folder = existing_folder_of(game_dir);
  auto free = platform::free_disk_space(folder);
  if (!free || needed <= *free) return {};
  return std::unexpected(short_text(game_dir, needed, *free, language));
}

}  // namespace launcher::patcher
