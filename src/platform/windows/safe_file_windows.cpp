// The launcher's own files on Windows: opened with FILE_FLAG_OPEN_REPARSE_POINT
// (a symbolic link or junction is opened itself, never what it names) and
// kept only when the open handle is a plain disk file.
#define NOMINMAX
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "wide_text.h"

namespace launcher::platform {
namespace {

using windows_detail::error_text;

constexpr const char* kNotRegular = "не обычный файл (ссылка, канал или устройство)";
constexpr const char* kSecondName = "у файла есть другое имя (жёсткая ссылка)";

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Sole owner of one handle, closed on every return path unless release() hands it on. The empty
// state is INVALID_HANDLE_VALUE, which CreateFileW returns on failure. A call that reports failure
// as null, such as OpenProcess, does not fit this class.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

// A plain disk file: no reparse point, no folder, no device or pipe.
std::expected<BY_HANDLE_FILE_INFORMATION, std::string> regular_info(HANDLE h) {
  // The checks ask the open handle, not the path, so they describe the very file that is read or
  // written later, even if the name is given to something else meanwhile.
  if (GetFileType(h) != FILE_TYPE_DISK) return std::unexpected(std::string(kNotRegular));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::unexpected(error_text(GetLastError()));
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    return std::unexpected(std::string(kNotRegular));
  return info;
}

std::expected<HANDLE, std::string> open_regular(const std::filesystem::path& path, DWORD access, DWORD disposition,
                                                bool single_name) {
  Handle h(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok()) return std::unexpected(error_text(GetLastError()));
  auto info = regular_info(h.get());
  if (!info) return std::unexpected(info.error());
  // A link count above 1 means the same content is reachable under another name, and a write
  // through this path would change it there too. Callers that write pass single_name as true.
  if (single_name && info->nNumberOfLinks > 1) return std::unexpected(std::string(kSecondName));
  // From here the caller owns the raw handle; as_stdio and regular_file_length each take it over
  // at once.
  return h.release();
}

// Takes ownership of the handle and passes an incoming error through, so that open_regular can be
// nested directly in the call. Each layer takes over the one below: after _open_osfhandle the
// descriptor owns the handle, and after _fdopen the stream owns the descriptor. A failure
// therefore closes only the outermost layer reached; closing the handle as well after _close would
// close it twice.
std::expected<std::FILE*, std::string> as_stdio(std::expected<HANDLE, std::string> h, int flags, const char* mode) {
  if (!h) return std::unexpected(h.error());
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(*h), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(*h);
    return std::unexpected(std::string("_open_osfhandle"));
  }
  std::FILE* f = _fdopen(fd, mode);
  if (!f) {
    _close(fd);
    return std::unexpected(std::string("_fdopen"));
  }
  return f;
}

}  // namespace

std::expected<std::string, ReadRefusal> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  using Kind = ReadRefusal::Kind;
  // The name's own kind first: a folder or a link is not even opened.
  const DWORD attrs = GetFileAttributesW(path.c_str());
  // A failed attribute query decides nothing here: CreateFileW below then supplies the error that
  // tells Missing from Failed. The answer may also be outdated by the time of the open, so
  // regular_info checks again on the handle.
  if (attrs != INVALID_FILE_ATTRIBUTES &&
      (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
    return std::unexpected(ReadRefusal{Kind::NotRegular, kNotRegular});
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok()) {
    const DWORD err = GetLastError();
    const bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    return std::unexpected(ReadRefusal{missing ? Kind::Missing : Kind::Failed, error_text(err)});
  }
  auto info = regular_info(h.get());
  // The kind is recognised by comparing the error's text with kNotRegular, so regular_info must
  // keep returning exactly that text for files that are not plain.
  if (!info)
    return std::unexpected(ReadRefusal{info.error() == kNotRegular ? Kind::NotRegular : Kind::Failed, info.error()});
  const std::uint64_t size = (static_cast<std::uint64_t>(info->nFileSizeHigh) << 32) | info->nFileSizeLow;
  const std::string too_large = "больше " + std::to_string(limit) + " байт";
  if (size > limit) return std::unexpected(ReadRefusal{Kind::TooLarge, too_large});
  // One byte more than the reported size: an unchanged file leaves that byte free, and the next
  // read returns 0 without enlarging the buffer. A file that grows meanwhile fills it. With limit
  // 10 and a reported size of 4, the buffer goes from 5 to 10 to 11 bytes, and an 11th byte read
  // gives TooLarge.
  std::string out(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > limit) return std::unexpected(ReadRefusal{Kind::TooLarge, too_large});
      out.resize(std::min(limit + 1, out.size() * 2));
    }
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(h.get(), out.data() + got, want, &n, nullptr))
      return std::unexpected(ReadRefusal{Kind::Failed, error_text(GetLastError())});
    if (n == 0) break;
    got += n;
  }
  if (got > limit) return std::unexpected(ReadRefusal{Kind::TooLarge, too_large});
  out.resize(got);
  return out;
}

std::expected<std::FILE*, std::string> open_regular_for_reading(const std::filesystem::path& path) {
  // Further hard links are accepted here, since reading changes nothing under the other name.
  return as_stdio(open_regular(path, GENERIC_READ, OPEN_EXISTING, false), _O_RDONLY, "rb");
}

std::expected<std::FILE*, std::string> open_temp_for_writing(const std::filesystem::path& path, TempWrite mode) {
  switch (mode) {
    case TempWrite::Fresh: {
      // DeleteFileW removes a symbolic link itself; a folder or junction stays
      // and makes the creation fail.
      (void)DeleteFileW(path.c_str());
      // CREATE_NEW succeeds only if nothing holds the name, so the file is certain to be new and
      // needs no regular_info or link count check.
      Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!h.ok()) return std::unexpected(error_text(GetLastError()));
      return as_stdio(h.release(), 0, "wb");
    }
    case TempWrite::Append:
      // FILE_APPEND_DATA without FILE_WRITE_DATA makes the system put every write at the current
      // end of the file. SYNCHRONIZE has to be requested explicitly, because synchronous I/O needs
      // it and this access mask does not include it.
      return as_stdio(open_regular(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_EXISTING, true), _O_APPEND, "ab");
    case TempWrite::Update:
      // Mode "r+b" keeps the existing content and starts at the beginning; a missing file is an
      // error, not created.
      return as_stdio(open_regular(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, true), 0, "r+b");
  }
  return std::unexpected(error_text(ERROR_INVALID_PARAMETER));
}

std::optional<std::uint64_t> regular_file_length(const std::filesystem::path& path) {
  // Asking only for attributes lets the length be read without the right to read the content. A
  // missing file, a link and a file with a second name all give nullopt, while an empty file gives
  // 0.
  auto h = open_regular(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, true);
  if (!h) return std::nullopt;
  Handle owned(*h);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(owned.get(), &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool remove_unless_regular(const std::filesystem::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  // Links to folders and junctions carry the directory attribute too, so they stay, like real
  // folders. True means that something was deleted; a missing name gives false.
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) || !(attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
    return false;
  return DeleteFileW(path.c_str()) != 0;
}

// Windows keeps no owner of a link that this check could compare under every
// file system (and Wine keeps none at all): folder links are followed.
std::optional<std::filesystem::path> foreign_folder_link(const std::filesystem::path&, const std::filesystem::path&) {
  return std::nullopt;
}

BelowRemoval remove_regular_below(const std::filesystem::path& base, const std::filesystem::path& relative) {
  using Kind = BelowRemoval::Kind;
  // For "a/b/c.bin" the loop checks a and a/b, and c.bin is checked after it with the rules for
  // files. The base itself is not examined.
  std::vector<std::filesystem::path> segments(relative.begin(), relative.end());
  if (segments.empty()) return {Kind::Missing, "путь пуст"};
  std::filesystem::path at = base;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    at /= segments[i];
    const DWORD attrs = GetFileAttributesW(at.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return {Kind::Missing, "папки нет"};
    // Must come before the folder test: a junction also has the directory attribute and would pass
    // as a folder, leading the deletion to wherever it points.
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
      return {Kind::LinkOnTheWay, "папка " + at.filename().string() + " — ссылка"};
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return {Kind::Missing, "не папка"};
  }
  const std::filesystem::path file = at / segments.back();
  const DWORD attrs = GetFileAttributesW(file.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return {Kind::Missing, "файла нет"};
  if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return {Kind::NotRegular, "не обычный файл (ссылка, папка или устройство)"};
  if (!DeleteFileW(file.c_str())) return {Kind::Failed, "DeleteFileW: код " + std::to_string(GetLastError())};
  BelowRemoval out{Kind::Removed, {}};
  // RemoveDirectoryW fails on a folder that is not empty.
  for (std::filesystem::path folder = file.parent_path(); folder != base && out.folders_removed + 1 < segments.size();
       folder = folder.parent_path()) {
    // Works upwards from the file's folder, and the first refusal ends it, since the parents are
    // then not empty either. For "a/b/c.bin" the count allows two removals, a/b and a, which
    // protects the base even when its spelling, say with a trailing separator, never compares
    // equal to a parent path.
    if (!RemoveDirectoryW(folder.c_str())) break;
    ++out.folders_removed;
  }
  return out;
}

bool process_running(ProcessId pid) {
  // start_process returns 0 when the shell gave no process handle; such an id counts as not
  // running.
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Access denied shows that the process exists but may not be queried, so it counts as running.
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while somebody holds a handle to it, so a successful
  // OpenProcess is not enough and the exit code decides.
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

ProcessId current_process_id() { return static_cast<ProcessId>(GetCurrentProcessId()); }

}  // namespace launcher::platform
