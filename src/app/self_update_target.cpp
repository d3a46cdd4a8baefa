#include "app/self_update.h"

#include "core/text.h"
#include "core/update_source.h"
#include "core/windows_path.h"

namespace launcher {
namespace {

bool has_absolute_scheme(std::string_view trimmed) {
  return is_web_address(trimmed) || (trimmed.size() > 6 && trimmed.starts_with("file://"));
}

}  // namespace

std::filesystem::path self_update_staging_path(const std::filesystem::path& exe,
                                               const std::filesystem::path& temp_dir) {
  const auto parent = exe.parent_path();
  if (parent.empty()) return temp_dir / std::string(kTempStagingFileName);
  return parent / std::string(kStagingFileName);
}

std::expected<std::string, std::string> self_update_download_target(const UpdaterVersionInfo& info) {
  const std::string_view url = text::trim(info.url);
  if (has_absolute_scheme(url) || winpath::is_absolute(url)) return std::string(url);
  const std::string_view ref = url.empty() ? kDefaultLauncherRef : url;
  auto base = parse_update_source(info.source_base_url);
  if (!base) return std::unexpected(base.error());
  if (base->is_remote()) return join_url(base->location, ref);
  // The version check of a local folder stores the path it resolved, which is
  // absolute on this system (also on one whose absolute paths are not
  // Windows paths): it is taken as it stands, not joined under the folder again.
  if (std::filesystem::path(ref).is_absolute()) return std::string(ref);
  auto path = resolve_local_file_ref(base->local_path(), ref);
  if (!path) return std::unexpected(path.error());
  return path->string();
}

}  // namespace launcher
