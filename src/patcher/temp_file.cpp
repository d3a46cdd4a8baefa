/*
 * Opens and closes temporary files, turning failures into text and flagging a full disk
 * separately.
 */
#include "patcher/temp_file.h"

#include <cerrno>

#include "core/errno_text.h"

namespace launcher::patcher {

std::string write_error_text(bool* out_of_space) {
  // Read before any other call can change errno; 0 becomes EIO.
  const int e = errno ? errno : EIO;
  bool full = e == ENOSPC;
#ifdef EDQUOT
  full = full || e == EDQUOT;
#endif
  // Only ever set, so the caller must initialise it to false.
  if (out_of_space && full) *out_of_space = true;
  return errno_text(e);
}

std::expected<StdioFile, std::string> open_temp(const std::filesystem::path& path, platform::TempWrite mode) {
  auto f = platform::open_temp_for_writing(path, mode);
  if (!f) return std::unexpected(f.error());
  return StdioFile(*f);
}

std::expected<void, std::string> close_written(StdioFile& file, bool* out_of_space) {
  if (std::fflush(file.get()) != 0) return std::unexpected(write_error_text(out_of_space));
  // Ownership is released first because fclose ends the stream even when it fails.
  std::FILE* raw = file.release();
  if (std::fclose(raw) != 0) return std::unexpected(write_error_text(out_of_space));
  return {};
}

}  // namespace launcher::patcher
