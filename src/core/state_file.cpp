/*
 * Reads small files whole under a size limit, and clears a folder of write temporaries whose maker
 * has died. The sweep hands each candidate's name to the abandoned check, which takes a process id
 * from it.
 */
#include "core/state_file.h"

#include "core/atomic_file_names.h"
#include "core/utf8_path.h"
#include "platform/safe_file.h"

namespace launcher {

std::optional<std::string> read_state_file(const std::filesystem::path& path, std::size_t limit) {
  auto body = platform::read_regular_file(path, limit);
  if (!body) return std::nullopt;
  return std::move(*body);
}

bool is_abandoned_write_temp(std::string_view file_name) {
  const auto name = parse_atomic_temp_name(file_name);
  // A write of this very process may be under way on another thread.
  return name && name->process_id != platform::current_process_id() && !platform::process_running(name->process_id);
}

std::size_t remove_abandoned_write_temps(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    // A failed step ends the sweep, but the count so far is still returned.
    if (ec) break;
    std::error_code type_ec;
    // A link to a directory goes on to the name check, since removing it deletes only the link.
    if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) continue;
    if (!is_abandoned_write_temp(path_to_utf8(it->path().filename()))) continue;
    std::error_code rm;
    if (std::filesystem::remove(it->path(), rm)) ++removed;
  }
  return removed;
}

}  // namespace launcher
