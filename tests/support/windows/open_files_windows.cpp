#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace launcher::test {

void make_sized_file(const std::filesystem::path& path, std::uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path.string());
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool sized = SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  CloseHandle(h);
  if (!sized) throw std::runtime_error("cannot size " + path.string());
}

// Looks through this process's own handles for one open on the file,
// without opening the file: a probe that opened it, even for a moment,
// could make the code under test fail to open it (Windows' sharing rules
// work both ways). Handle values are small multiples of four.
bool held_open(const std::filesystem::path& path) {
  std::error_code ec;
  const std::wstring want = std::filesystem::absolute(path, ec).make_preferred().wstring();
  std::vector<wchar_t> name(32768);
  for (std::uintptr_t value = 4; value < (std::uintptr_t{1} << 14); value += 4) {
    const auto h = reinterpret_cast<HANDLE>(value);
    if (GetFileType(h) != FILE_TYPE_DISK) continue;
    const DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= name.size()) continue;
    std::wstring_view got(name.data(), n);
    if (got.starts_with(L"\\\\?\\")) got.remove_prefix(4);
    if (CompareStringOrdinal(got.data(), static_cast<int>(got.size()), want.data(), static_cast<int>(want.size()),
                             TRUE) == CSTR_EQUAL)
      return true;
  }
  return false;
}

}  // namespace launcher::test
