/*
 * Decides which interrupted downloads may be continued after a restart. A record is written beside
 * a temporary file from its manifest entry; later it is read back and compared with the entry the
 * current manifest has for the same target. A temporary file that fails any step of this
 * comparison is removed, so the downloads find only files they can resume. Writing, reading and
 * removing all depend on the record path derived from the temporary file's path.
 */
#include "patcher/partial_download.h"

#include <zstd.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/state_file.h"
#include "core/utf8_path.h"
#include "patcher/install_paths.h"
#include "platform/atomic_file.h"
#include "platform/safe_file.h"

namespace launcher::patcher {
namespace fs = std::filesystem;

ResumeRecord resume_record_for(const FileEntry& entry, bool compressed_copy) {
  return ResumeRecord{entry.path, entry.size, entry.sha256, compressed_copy};
}

std::string resume_record_text(const ResumeRecord& r) {
  nlohmann::ordered_json doc;
  doc["path"] = r.path;
  doc["size"] = r.size;
  doc["sha256"] = r.sha256;
  doc["compressed_copy"] = r.compressed_copy;
  return doc.dump(2) + "\n";
}

// Parsing runs without exceptions: malformed text gives a discarded value, which is not an object
// and so ends as nullopt. Each field must be present with its exact type; a negative or fractional
// `size` is refused.
std::optional<ResumeRecord> parse_resume_record(std::string_view text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  const auto path = doc.find("path"), size = doc.find("size"), sha = doc.find("sha256"),
             copy = doc.find("compressed_copy");
  if (path == doc.end() || !path->is_string() || size == doc.end() || !size->is_number_unsigned() || sha == doc.end() ||
      !sha->is_string() || copy == doc.end() || !copy->is_boolean())
    return std::nullopt;
  return ResumeRecord{path->get<std::string>(), size->get<std::uint64_t>(), sha->get<std::string>(), copy->get<bool>()};
}

std::expected<void, std::string> write_resume_record(const fs::path& temp, const ResumeRecord& record) {
  return platform::write_file_atomic(resume_record_path_for(temp), resume_record_text(record));
}

std::optional<ResumeRecord> read_resume_record(const fs::path& temp) {
  const fs::path record = resume_record_path_for(temp);
  auto body = platform::read_regular_file(record, state_limits::kResumeRecord);
  if (!body) {
    // Whatever else took the record's name is the launcher's own stale state.
    using Kind = platform::ReadRefusal::Kind;
    // Only these two refusals delete what is there; after any other read failure it is left in
    // place. A failed removal is ignored, as the caller gets nullopt either way.
    if (body.error().kind == Kind::NotRegular || body.error().kind == Kind::TooLarge) {
      std::error_code ec;
      fs::remove(record, ec);
    }
    return std::nullopt;
  }
  return parse_resume_record(*body);
}

bool partial_belongs_to(const ResumeRecord& record, const FileEntry& entry, const fs::path& target,
                        const fs::path& temp, std::uint64_t temp_length) {
  // The record's own copy flag is put into the expected record, so this line compares just path,
  // size and SHA-256. The flag is judged by the next two checks.
  if (record != resume_record_for(entry, record.compressed_copy)) return false;
  if (record.compressed_copy && !entry.compressed) return false;
  if (temp != temp_path_for(target, record.compressed_copy)) return false;
  // A plain copy of a 1000-byte file may hold up to 1000 bytes; 1001 is refused. For a compressed
  // copy the larger of the stated size and zstd's worst-case bound applies, so an entry without
  // `compressed_size` still has a ceiling.
  const std::uint64_t longest = record.compressed_copy ? std::max<std::uint64_t>(entry.compressed_size.value_or(0),
                                                                                 ZSTD_compressBound(entry.size))
                                                       : entry.size;
  return temp_length <= longest;
}

std::size_t remove_foreign_partials(const fs::path& game_dir, const Manifest& manifest,
                                    const std::vector<fs::path>& kept) {
  // Spares resolving every manifest path when there is nothing to judge.
  if (kept.empty()) return 0;
  // What the manifest wants at each place.
  std::unordered_map<std::string, std::pair<const FileEntry*, fs::path>> wanted;
  for (const auto& e : manifest.files) {
    auto target = resolve_local_path(game_dir, e.path);
    if (!target) continue;
    // Keyed by the resolved target, so different spellings that resolve alike meet. The pointer
    // refers into manifest.files, which must not change during this call.
    wanted.emplace(path_to_utf8(*target), std::make_pair(&e, *target));
  }
  std::size_t removed = 0;
  for (const auto& temp : kept) {
    const auto record = read_resume_record(temp);
    // Removal is the default: no readable record, an unresolvable path, an unknown length or a
    // target the manifest does not list all leave this false.
    bool keep = false;
    if (record) {
      auto target = resolve_local_path(game_dir, record->path);
      const auto length = platform::regular_file_length(temp);
      if (target && length) {
        if (auto it = wanted.find(path_to_utf8(*target)); it != wanted.end())
          keep = partial_belongs_to(*record, *it->second.first, it->second.second, temp, *length);
      }
    }
    if (!keep) {
      remove_temp_files({temp});
      ++removed;
    }
  }
  return removed;
}

std::optional<std::string> partials_log_line(std::size_t kept, std::size_t removed) {
  if (kept == 0) return std::nullopt;
  // `kept` is the count before the removal: 5 kept and 2 removed are logged as 3 continued.
  // `removed` must not exceed it, or the unsigned difference wraps.
  return fmt::format("Прерванные загрузки: продолжаются {}, удалены как не подходящие к манифесту {}", kept - removed,
                     removed);
}

}  // namespace launcher::patcher
