/*
 * Decides which game folder applies, whether a folder picked by the player can be used, and what a
 * move of the installed game has to cover. It works only on the values passed in and does not
 * touch the disk: the caller gathers the folder facts and carries out the plan.
 */
#include "core/game_folder.h"

#include <algorithm>
#include <set>

#include "core/i18n.h"
#include "core/text.h"

namespace launcher {

namespace fs = std::filesystem;

std::string effective_game_path(std::string_view configured, std::string_view chosen) {
  // A choice of blanks only counts as no choice.
  const std::string_view picked = text::trim(chosen);
  return std::string(picked.empty() ? configured : picked);
}

std::expected<void, std::string> check_folder_choice(const fs::path& chosen, const FolderFacts& facts,
                                                     std::uint64_t needed_bytes, std::string_view language) {
  const std::string shown = chosen.string();
  auto refuse = [&](std::string_view key, i18n::Vars vars = {}) -> std::expected<void, std::string> {
    vars.insert(vars.begin(), {"path", shown});
    return std::unexpected(i18n::translate(language, key, vars));
  };
  // The first failed check decides the message, so the order runs from the most basic problem to
  // free space.
  if (!facts.exists || !facts.is_directory) return refuse("launcherGameFolderNotAFolder");
  if (!facts.writable) return refuse("launcherGameFolderNotWritable");
  // Unknown free space skips this check. The need is rounded up and the free space down, so the
  // message shows a larger need even for one missing byte: 1048577 against 1048576 reads 2 MB and
  // 1 MB.
  if (facts.free_bytes && *facts.free_bytes < needed_bytes)
    return refuse("launcherGameFolderNoSpace", {{"needed_mb", std::to_string((needed_bytes + 1048575) / 1048576)},
                                                {"free_mb", std::to_string(*facts.free_bytes / 1048576)}});
  return {};
}

GameMovePlan plan_game_move(const std::vector<std::string>& installed_files) {
  GameMovePlan plan;
  std::set<std::string> seen_files, seen_folders;
  for (const auto& f : installed_files) {
    // Names differing only in ASCII case count as one file, and the first spelling is kept.
    if (f.empty() || !seen_files.insert(text::to_lower_ascii(f)).second) continue;
    plan.files.push_back(f);
    // Its folders, innermost first, up to one already listed (whose parents are too).
    for (auto cut = f.rfind('/'); cut != std::string::npos && cut > 0; cut = f.rfind('/', cut - 1)) {
      std::string folder = f.substr(0, cut);
      if (!seen_folders.insert(folder).second) break;
      plan.folders.push_back(std::move(folder));
    }
  }
  // Deeper folders come first, so a folder follows all those inside it: "a/b", "a", "a/d" becomes
  // "a/b", "a/d", "a".
  std::stable_sort(plan.folders.begin(), plan.folders.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  return plan;
}

}  // namespace launcher
