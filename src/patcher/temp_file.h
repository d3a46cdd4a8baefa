#pragma once
// Writing the temporary file of a download: opening it (never through a link),
// the text of a failed write, and closing it with every byte on its way to disk.
#include <expected>
#include <filesystem>
#include <string>

#include "core/stdio_file.h"
#include "platform/safe_file.h"

namespace launcher::patcher {

// The text of a failed write, read from errno; a full disk or quota also sets
// `*out_of_space` (when given).
std::string write_error_text(bool* out_of_space);

// A temporary file opened for writing; the error is a text.
std::expected<StdioFile, std::string> open_temp(const std::filesystem::path& path, platform::TempWrite mode);

// Flushes and closes `file`; a failure is write_error_text's.
std::expected<void, std::string> close_written(StdioFile& file, bool* out_of_space);

}  // namespace launcher::patcher
