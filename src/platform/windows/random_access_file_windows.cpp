// Reads at an offset: ReadFile with the offset in an OVERLAPPED record.
#include <windows.h>

#include "platform/platform.h"
#include "wide_text.h"

namespace launcher::platform {

using windows_detail::error_text;

namespace {
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

void RandomAccessFile::close() {
  // Resetting to kClosed makes a second call do nothing. Closing the same value twice could
  // otherwise hit an unrelated handle that the system has since given that number.
  if (handle_ != kClosed) CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

std::expected<RandomAccessFile, std::string> RandomAccessFile::open(const std::filesystem::path& path) {
  // Others may read, replace or delete the file meanwhile, as on Linux.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(error_text(GetLastError()));
  return RandomAccessFile(reinterpret_cast<std::intptr_t>(h));
}

std::expected<std::size_t, std::string> RandomAccessFile::read_at(std::span<std::byte> bytes,
                                                                  std::uint64_t offset) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // ReadFile counts in 32 bits, so one call asks for at most 0x40000000 bytes (1 GiB). A 3 GiB
  // span is therefore never filled at once: the caller goes on from offset plus the returned
  // count.
  const DWORD want = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
  DWORD got = 0;
  if (!ReadFile(as_handle(handle_), bytes.data(), want, &got, &at)) {
    const DWORD e = GetLastError();
    // With an offset in the OVERLAPPED record, a read starting at or past the end fails with this
    // code. It is turned into a normal count of 0.
    if (e == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(error_text(e));
  }
  return static_cast<std::size_t>(got);
}

}  // namespace launcher::platform
