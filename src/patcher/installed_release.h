#pragma once
// What the launcher last installed into one game folder, kept in the per-user
// data folder ("installed_{folder id}.json"): the file list of the last
// release installed completely (its files are the only ones an update may
// ever remove), that release's manifest (to check the folder without any
// source), and the digest of the manifest accepted last.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/manifest.h"

namespace launcher::patcher {

struct InstalledRelease {
  // Sanitised paths of the files of the last release installed completely.
  std::vector<std::string> files;
  // That release's manifest as serialize_manifest writes it; empty: none.
  std::string manifest;
  // manifest_digest of the manifest accepted last; empty: none.
  std::string accepted_digest;
  bool operator==(const InstalledRelease&) const = default;
};

// The record of `game_dir` (made absolute) inside `data_folder`.
std::filesystem::path installed_release_path(const std::filesystem::path& data_folder,
                                             const std::filesystem::path& game_dir);
// The same in the per-user data folder; nullopt when there is none.
std::optional<std::filesystem::path> installed_release_path(const std::filesystem::path& game_dir);

// A missing, oversized or broken record reads empty. Paths that do not pass
// sanitize_manifest_path are dropped.
InstalledRelease load_installed_release(const std::filesystem::path& file);
std::expected<void, std::string> save_installed_release(const std::filesystem::path& file,
                                                        const InstalledRelease& record);

// The record's file text as save_installed_release writes it (the JSON
// library's one-space dump of the same document, byte for byte, so that a
// record written by either reads the same).
std::string installed_record_text(const InstalledRelease& record);

// The record of a folder that holds `manifest` completely, accepted last and
// with nothing left over from a release before; `serialized` is
// serialize_manifest(manifest).
InstalledRelease settled_record(const Manifest& manifest, std::string serialized);

// Whether `file` holds exactly installed_record_text(record): one read and a
// comparison instead of a parse (the record of a large release is megabytes).
bool installed_record_reads(const std::filesystem::path& file, const InstalledRelease& record);

// SHA-256 (hex) of the manifest as serialize_manifest writes it.
std::string manifest_digest(const Manifest& manifest);
// The same of a manifest serialised already.
std::string manifest_digest(std::string_view serialized);

// The files that `installed` holds and `next` does not (letter case ignored,
// as the disk of a Windows player compares names), in `installed` order.
// Paths that are not valid manifest paths, or name the folder lock, are
// never returned.
std::vector<std::string> dropped_files(const std::vector<std::string>& installed, const Manifest& next);

// The list to keep after installing `next`: its paths (sanitised).
std::vector<std::string> installed_file_list(const Manifest& next);

}  // namespace launcher::patcher
