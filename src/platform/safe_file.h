#pragma once
// The launcher's own files at names that someone else may have filled first:
// a symbolic link to a file elsewhere, a FIFO that blocks whoever opens it, a
// device or a huge file. Nothing here follows a link at the file's own name,
// waits on opening, or reads past a limit. Links on the way to the file (a
// folder moved to another disk) are followed as usual; see
// foreign_folder_link for those.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace launcher::platform {

struct ReadRefusal {
  enum class Kind {
    Missing,     // nothing at the name
    NotRegular,  // a link, FIFO, device, socket or folder: never opened for reading
    TooLarge,    // more than the limit
    Failed,      // the system refused (access, input/output error)
  };
  Kind kind = Kind::Failed;
  std::string text;  // the reason, for a message
};

// The whole content of `path` when it is a regular file of at most `limit`
// bytes (a file that grows past the limit while it is read counts as too
// large).
std::expected<std::string, ReadRefusal> read_regular_file(const std::filesystem::path& path, std::size_t limit);

// `path` opened for reading ("rb") when it is a regular file; a link or
// anything else is refused without blocking. The error is a text.
std::expected<std::FILE*, std::string> open_regular_for_reading(const std::filesystem::path& path);

enum class TempWrite {
  Fresh,   // whatever is at the name (file, link, FIFO) is removed and a new file created exclusively ("wb")
  Append,  // the regular file there, at its end ("ab")
  Update,  // the regular file there, to read and write from its start ("r+b")
};
// Opens a temporary file for writing. Append and Update take only a regular
// file with no second name (a link or a hard link to a file elsewhere is
// refused). The error is a text.
std::expected<std::FILE*, std::string> open_temp_for_writing(const std::filesystem::path& path, TempWrite mode);

// The length of `path` when it is a regular file with no second name, the
// name itself not being a link; nullopt otherwise (also when it is missing).
std::optional<std::uint64_t> regular_file_length(const std::filesystem::path& path);

// Removes whatever is at `path` unless it is a regular file or a folder (a
// link is removed itself, never what it points to). True when something was
// removed.
bool remove_unless_regular(const std::filesystem::path& path);

// The first of the folders `base`/a, `base`/a/b, ... (the segments of
// `relative`) that is a symbolic link owned by another account than this
// process's, or nullopt. Links of the player's own account are followed
// (a folder moved to another disk). On Windows there is no such check: nullopt.
std::optional<std::filesystem::path> foreign_folder_link(const std::filesystem::path& base,
                                                         const std::filesystem::path& relative);

// What removing one file below a folder came to.
struct BelowRemoval {
  enum class Kind {
    Removed,       // the regular file is gone
    Missing,       // nothing at the name (or a folder on the way is missing)
    NotRegular,    // a link, folder, FIFO or device at the name: left alone
    LinkOnTheWay,  // a folder on the way is a link: nothing below it is touched
    Failed,        // the system refused
  };
  Kind kind = Kind::Failed;
  std::string text;                 // the reason, for a message
  std::size_t folders_removed = 0;  // empty folders removed after the file
};
// Removes the regular file `base`/`relative` without following a link at its
// name or at any folder between `base` and it; then removes the folders on the
// way that this left empty, deepest first, never `base` itself.
BelowRemoval remove_regular_below(const std::filesystem::path& base, const std::filesystem::path& relative);

// Whether a process with this id is running now.
bool process_running(ProcessId pid);
// This process's id.
ProcessId current_process_id();

}  // namespace launcher::platform
