// The instance channel on Windows: a named pipe whose name is made from the
// lock file's full path (letter case folded), so one per per-user folder.
// The first pipe instance is created with FILE_FLAG_FIRST_PIPE_INSTANCE: a
// program that made a pipe of that name first cannot pose as the launcher.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwctype>
#include <string_view>
#include <thread>

#include "platform/single_instance.h"
#include "wide_text.h"

namespace launcher::platform {

using windows_detail::error_text;

namespace {

constexpr std::string_view kRequest = "present\n";
constexpr std::string_view kAnswer = "ok\n";

std::wstring pipe_name_for(const std::filesystem::path& lock_file) {
  std::error_code ec;
  std::wstring full = std::filesystem::absolute(lock_file, ec).lexically_normal().native();
  if (ec) full = lock_file.native();
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the folded UTF-16 text
  for (wchar_t ch : full) {
    const auto c = static_cast<std::uint16_t>(std::towlower(ch == L'/' ? L'\\' : ch));
    h = (h ^ (c & 0xff)) * 1099511628211ull;
    h = (h ^ (c >> 8)) * 1099511628211ull;
  }
  wchar_t hex[17];
  for (int i = 15; i >= 0; --i, h >>= 4) hex[i] = L"0123456789abcdef"[h & 0xf];
  hex[16] = 0;
  return std::wstring(L"\\\\.\\pipe\\launcher-instance-") + hex;
}

// Reads until a line end or `limit` bytes.
std::string read_line(HANDLE pipe, std::size_t limit) {
  std::string got;
  char buf[32];
  while (got.size() < limit && got.find('\n') == std::string::npos) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min(sizeof buf, limit - got.size()));
    if (!ReadFile(pipe, buf, want, &n, nullptr) || n == 0) break;
    got.append(buf, n);
  }
  return got;
}

void write_all(HANDLE pipe, std::string_view text) {
  DWORD n = 0;
  WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  FlushFileBuffers(pipe);
}

class PipeListener final : public PrimaryInstance::Listener {
 public:
  PipeListener(HANDLE pipe, std::wstring name, std::function<void()> on_present)
      : pipe_(pipe), name_(std::move(name)), on_present_(std::move(on_present)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~PipeListener() override {
    stopping_ = true;
    // Wakes ConnectNamedPipe with a connection of our own.
    HANDLE self = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
    if (thread_.joinable()) thread_.join();
    CloseHandle(pipe_);
  }

 private:
  void serve() {
    while (!stopping_) {
      const bool connected = ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
      if (stopping_) return;
      if (connected && read_line(pipe_, kRequest.size()) == kRequest) {
        on_present_();
        write_all(pipe_, kAnswer);
      }
      DisconnectNamedPipe(pipe_);
      if (!connected) Sleep(100);
    }
  }

  HANDLE pipe_;
  std::wstring name_;
  std::function<void()> on_present_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

namespace detail {

std::expected<std::unique_ptr<PrimaryInstance::Listener>, std::string> listen_for_present(
    const std::filesystem::path& lock_file, std::function<void()> on_present) {
  std::wstring name = pipe_name_for(lock_file);
  // The handle is not inheritable; one instance, reused for every request.
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64,
                                 64, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(error_text(GetLastError()));
  return std::make_unique<PipeListener>(pipe, std::move(name), std::move(on_present));
}

}  // namespace detail

std::expected<void, std::string> ask_primary_to_present(const std::filesystem::path& lock_file,
                                                        std::chrono::milliseconds timeout) {
  const std::wstring name = pipe_name_for(lock_file);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (;;) {
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD err = GetLastError();
    // Busy: the one instance serves another start; wait for it.
    if (err != ERROR_PIPE_BUSY || std::chrono::steady_clock::now() >= deadline) return std::unexpected(error_text(err));
    WaitNamedPipeW(name.c_str(), 100);
  }
  write_all(pipe, kRequest);
  const std::string answer = read_line(pipe, kAnswer.size());
  CloseHandle(pipe);
  if (answer != kAnswer) return std::unexpected(std::string("no answer"));
  return {};
}

}  // namespace launcher::platform
