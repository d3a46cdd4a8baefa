// Whole-file reads and writes on Windows.
#include <windows.h>

#include <atomic>
#include <string>

#include "core/atomic_file_names.h"
#include "platform/atomic_file.h"
#include "wide_text.h"

namespace launcher::platform {
namespace {

using windows_detail::error_text;

// Owns one file handle. INVALID_HANDLE_VALUE, which CreateFileW returns on failure, marks it
// empty, so a second close() does nothing and reports success.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!ok()) return true;
    const BOOL r = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return r != 0;
  }

 private:
  HANDLE h_;
};

// Writes all of `bytes` at the file position; false with GetLastError() set on a failure.
bool write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so long input goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes writes of 1, 1 and 0.5.
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  // Process id and counter both go into the name, to keep concurrent writers apart; CREATE_NEW
  // below fails rather than reuse an existing file.
  const std::filesystem::path tmp = atomic_temp_path_for(path, GetCurrentProcessId(), counter.fetch_add(1));
  Handle h(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return std::unexpected(error_text(GetLastError()));
  // Closes before deleting, because the handle shares no access and would block the delete. `err`
  // is read by the caller beforehand, as these calls may change the last error.
  auto fail = [&](DWORD err) -> std::expected<void, std::string> {
    h.close();
    DeleteFileW(tmp.c_str());
    return std::unexpected(error_text(err));
  };
  if (!write_all(h.get(), bytes)) return fail(GetLastError());
  // The data must reach the disk before the rename, or a power cut could leave the new name with
  // incomplete content.
  if (!FlushFileBuffers(h.get())) return fail(GetLastError());
  if (!h.close()) return fail(GetLastError());
  // ReplaceFileW keeps the target's identity and attributes; a target that
  // does not exist yet is simply renamed to.
  if (ReplaceFileW(path.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) return {};
  // Tried after any ReplaceFileW failure, not just a missing target.
  if (MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD err = GetLastError();
  DeleteFileW(tmp.c_str());
  return std::unexpected(error_text(err));
}

// Writes in place: CREATE_ALWAYS empties an existing file first, so a failure midway leaves
// partial content.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return std::unexpected(error_text(GetLastError()));
  if (!write_all(h.get(), bytes)) return std::unexpected(error_text(GetLastError()));
  if (!h.close()) return std::unexpected(error_text(GetLastError()));
  return {};
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  // Full sharing lets others write, rename or delete the file while it is being read.
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return std::unexpected(error_text(GetLastError()));
  std::string out;
  LARGE_INTEGER size{};
  // The size only reserves memory; the loop reads until ReadFile gives 0 bytes, whatever the size
  // was.
  if (GetFileSizeEx(h.get(), &size) && size.QuadPart > 0) out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return std::unexpected(error_text(GetLastError()));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

}  // namespace launcher::platform
