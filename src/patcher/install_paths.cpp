#include "patcher/install_paths.h"

#include "core/atomic_file_names.h"
#include "core/state_file.h"
#include "core/utf8_path.h"
#include "core/text.h"

#include <fmt/format.h>
#include <system_error>

namespace launcher::patcher {
namespace fs = std::filesystem;

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// C0 controls, DEL and the C1 controls (U+0080..U+009F, UTF-8 C2 80..C2 9F).
// The file system would cut a name at a NUL, and Windows refuses the rest.
bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

}  // namespace

std::expected<std::string, std::string> sanitize_manifest_path(std::string_view text) {
  const auto t = text::trim(text);
  if (t.empty()) return std::unexpected(std::string("путь пустой"));
  if (has_control_character(t)) return std::unexpected(std::string("путь содержит управляющие символы"));
  if (t.front() == '/' || t.front() == '\\' || (t.size() >= 2 && is_ascii_letter(t[0]) && t[1] == ':'))
    return std::unexpected(std::string("абсолютные пути запрещены"));
  std::string out;
  std::size_t start = 0;
  while (start <= t.size()) {
    std::size_t end = t.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = t.size();
    const auto seg = t.substr(start, end - start);
    if (seg == "..") return std::unexpected(std::string("путь выходит за пределы каталога игры"));
    if (!seg.empty() && seg != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(seg);
    }
    start = end + 1;
  }
  if (out.empty()) return std::unexpected(std::string("путь не содержит допустимых сегментов"));
  return out;
}

std::string local_file_key(std::string_view sanitized_path) { return text::fold_case(sanitized_path); }

bool is_folder_lock_path(std::string_view sanitized_path) {
  // Asked once per manifest entry: the lock's own key is made once.
  static const std::string lock_key = local_file_key(kFolderLockName);
  return local_file_key(sanitized_path.substr(0, sanitized_path.find('/'))) == lock_key;
}

std::expected<fs::path, std::string> resolve_local_path(const fs::path& game_dir, std::string_view manifest_path) {
  auto clean = sanitize_manifest_path(manifest_path);
  if (!clean) return std::unexpected(clean.error());
  // The clean form has only relative segments joined by '/', so one append
  // puts every segment under the game folder (a root name such as "c:" can
  // only start a path, and the clean form never starts with one).
  fs::path out = game_dir;
  out /= path_from_utf8(*clean).make_preferred();
  return out;
}

fs::path temp_path_for(const fs::path& target, bool compressed) {
  const std::string name = path_to_utf8(target.filename());
  std::string temp;
  if (!name.empty() && text::valid_utf8(name)) temp = name + ".download";
  else temp = "download.tmp";
  if (compressed) temp += ".zst";
  return target.parent_path() / path_from_utf8(temp);
}

std::string compressed_url_for(std::string_view url) {
  if (text::trim(url).ends_with(".zst")) return std::string(url);
  return std::string(url) + ".zst";
}

fs::path resume_record_path_for(const fs::path& temp) {
  fs::path record = temp;
  record += ".resume";
  return record;
}

void remove_temp_files(const std::vector<fs::path>& paths) {
  for (const auto& p : paths) {
    std::error_code ec;
    fs::remove(p, ec);
    fs::remove(resume_record_path_for(p), ec);
  }
}

bool is_stale_temp_name(std::string_view name) {
  if (!text::valid_utf8(name)) return false;
  return name.ends_with(".download") || name.ends_with(".download.zst");
}

namespace {
// The endings of the names the downloads make, in the path's own character type.
const fs::path::string_type kDownload = fs::path(".download").native();
const fs::path::string_type kDownloadZst = fs::path(".download.zst").native();
const fs::path::string_type kResume = fs::path(".resume").native();
const fs::path::string_type kResumeWrite = fs::path(".resume.tmp.").native();

// The entry's own type; a link is a link, whatever it points to.
fs::file_type own_type(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto st = entry.symlink_status(ec);
  return ec ? fs::file_type::none : st.type();
}

// A resume record left without its temporary file, or anything but a
// regular file at a record's name.
bool is_stale_resume_record(const fs::directory_entry& entry) {
  const auto& full = entry.path().native();
  if (!full.ends_with(kResume)) return false;
  fs::path temp = full.substr(0, full.size() - kResume.size());
  if (!is_stale_temp_name(path_to_utf8(temp.filename()))) return false;
  const auto type = own_type(entry);
  if (type == fs::file_type::directory || type == fs::file_type::none) return false;
  if (type != fs::file_type::regular) return true;
  std::error_code ec;
  return !fs::exists(fs::symlink_status(temp, ec));
}

// The temporary file of a resume record's write, left by a process that no longer runs.
bool is_abandoned_record_write(const fs::directory_entry& entry) {
  const auto& full = entry.path().native();
  if (full.find(kResumeWrite) == fs::path::string_type::npos) return false;
  if (own_type(entry) == fs::file_type::directory) return false;
  const std::string name = path_to_utf8(entry.path().filename());
  const auto parsed = parse_atomic_temp_name(name);
  if (!parsed || !parsed->target.ends_with(".resume")) return false;
  return is_stale_temp_name(parsed->target.substr(0, parsed->target.size() - 7)) && is_abandoned_write_temp(name);
}
}  // namespace

std::expected<std::size_t, std::string> cleanup_stale_temp_files(const fs::path& game_dir,
                                                                 const std::function<bool(const fs::path&)>& keep) {
  std::error_code ec;
  const auto st = fs::symlink_status(game_dir, ec);
  if (ec || !fs::exists(st)) return std::size_t{0};
  // A game folder given as a link is still walked; links below it are not followed.
  fs::recursive_directory_iterator it(game_dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return std::size_t{0};
  std::size_t removed = 0;
  const fs::recursive_directory_iterator end;
  auto remove_counted = [&](const fs::path& p) -> std::expected<void, std::string> {
    std::error_code rm_ec;
    if (!fs::remove(p, rm_ec) || rm_ec) {
      if (rm_ec)
        return std::unexpected(
            fmt::format("Не удалось удалить временный файл {}: {}", path_to_utf8(p), rm_ec.message()));
    } else {
      ++removed;
    }
    return {};
  };
  while (it != end) {
    // The name first, without copies: the type of a plain entry comes from the
    // directory listing, so only a temporary-looking name costs a metadata read.
    const auto& full = it->path().native();
    if ((full.ends_with(kDownload) || full.ends_with(kDownloadZst)) &&
        is_stale_temp_name(path_to_utf8(it->path().filename()))) {
      const auto type = own_type(*it);
      // A link, FIFO, device or socket at a temporary name is never opened:
      // removed (a link itself, never what it points to), like any stale file.
      const bool regular = type == fs::file_type::regular;
      if (type != fs::file_type::directory && type != fs::file_type::none && !(regular && keep && keep(it->path()))) {
        std::error_code rm_ec;
        fs::remove(resume_record_path_for(it->path()), rm_ec);
        if (auto r = remove_counted(it->path()); !r) return std::unexpected(r.error());
      }
    } else if (is_stale_resume_record(*it)) {
      std::error_code rm_ec;
      fs::remove(it->path(), rm_ec);
    } else if (is_abandoned_record_write(*it)) {
      if (auto r = remove_counted(it->path()); !r) return std::unexpected(r.error());
    }
    std::error_code next_ec;
    it.increment(next_ec);
    if (next_ec) {
      // An unreadable entry is skipped; a broken iterator ends the walk.
      if (it == end) break;
    }
  }
  return removed;
}

std::optional<std::string> stale_cleanup_log_line(const std::expected<std::size_t, std::string>& outcome) {
  if (!outcome) return fmt::format("Не удалось очистить старые временные файлы: {}", outcome.error());
  if (*outcome == 0) return std::nullopt;
  return fmt::format("Удалены старые временные файлы: {}", *outcome);
}

}  // namespace launcher::patcher
