// The desktop shortcut on Linux: a launcher entry in the desktop folder.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/desktop_entry.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace launcher::platform {
namespace {

// File managers run a launcher entry on the desktop only when it is
// executable and, on GNOME, marked trusted; the mark needs the desktop's
// metadata service, so a failure is of no consequence.
void mark_trusted(const std::filesystem::path& file) {
  GFile* f = g_file_new_for_path(file.c_str());
  g_file_set_attribute_string(f, "metadata::trusted", "true", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  g_object_unref(f);
}

}  // namespace

std::filesystem::path desktop_shortcut_path(const std::filesystem::path& folder, std::string_view stem) {
  return folder / path_from_utf8(std::string(stem) + ".desktop");
}

std::expected<ShortcutOutcome, std::string> create_desktop_shortcut(const std::filesystem::path& folder,
                                                                    const DesktopShortcut& shortcut) {
  const auto file = desktop_shortcut_path(folder, shortcut.stem);
  // O_EXCL: an entry of that name, or anything else there, is left alone,
  // also when it appears between a check and the write.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0755);
  if (fd < 0) {
    if (errno == EEXIST) return ShortcutOutcome::AlreadyThere;
    return std::unexpected(std::string(std::strerror(errno)));
  }
  const auto entry = desktop_entry_text(shortcut);
  if (!entry) {
    ::close(fd);
    ::unlink(file.c_str());
    return std::unexpected(entry.error());
  }
  const std::string& text = *entry;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(file.c_str());
      return std::unexpected(err);
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0755);  // the creation mode is narrowed by the umask
  ::close(fd);
  mark_trusted(file);
  return ShortcutOutcome::Created;
}

}  // namespace launcher::platform
