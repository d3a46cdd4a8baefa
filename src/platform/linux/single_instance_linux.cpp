// The instance channel on Linux: a Unix stream socket beside the lock file
// ("{lock}.sock" with the lock file's extension replaced). Only the lock's
// holder binds it, so a socket file left by a start that died is removed
// first. A path too long for a socket address is reached through the folder's
// descriptor (/proc/self/fd/N/name).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <optional>
#include <string_view>
#include <thread>

#include "core/errno_text.h"
#include "platform/single_instance.h"

namespace launcher::platform {
namespace {

constexpr std::string_view kRequest = "present\n";
constexpr std::string_view kAnswer = "ok\n";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::filesystem::path socket_path_for(const std::filesystem::path& lock_file) {
  auto p = lock_file;
  p.replace_extension(".sock");
  return p;
}

// The socket's address; `folder` keeps the folder's descriptor open while the
// address names it.
std::expected<sockaddr_un, std::string> address_of(const std::filesystem::path& socket_path,
                                                   std::optional<Fd>& folder) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string text = socket_path.string();
  if (text.size() >= sizeof addr.sun_path) {
    folder.emplace(::open(socket_path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder->get() < 0) return std::unexpected(errno_text(errno));
    text = "/proc/self/fd/" + std::to_string(folder->get()) + "/" + socket_path.filename().string();
    if (text.size() >= sizeof addr.sun_path) return std::unexpected(errno_text(ENAMETOOLONG));
  }
  std::memcpy(addr.sun_path, text.data(), text.size());
  return addr;
}

// Reads until a line end, `limit` bytes or `timeout_ms` without data.
std::string read_line(int fd, std::size_t limit, int timeout_ms) {
  std::string got;
  char buf[32];
  while (got.size() < limit && got.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, limit - got.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void send_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

class SocketListener final : public PrimaryInstance::Listener {
 public:
  SocketListener(Fd socket, std::filesystem::path path, std::function<void()> on_present)
      : socket_(std::move(socket)), path_(std::move(path)), on_present_(std::move(on_present)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~SocketListener() override {
    stopping_ = true;
    ::shutdown(socket_.get(), SHUT_RDWR);  // wakes accept()
    if (thread_.joinable()) thread_.join();
    ::unlink(path_.c_str());
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (stopping_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // out of descriptors: try later
        continue;
      }
      const Fd c(client);
      if (read_line(c.get(), kRequest.size(), 1000) != kRequest) continue;
      on_present_();
      send_all(c.get(), kAnswer);
    }
  }

  Fd socket_;
  std::filesystem::path path_;
  std::function<void()> on_present_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace

namespace detail {

std::expected<std::unique_ptr<PrimaryInstance::Listener>, std::string> listen_for_present(
    const std::filesystem::path& lock_file, std::function<void()> on_present) {
  const auto path = socket_path_for(lock_file);
  std::optional<Fd> folder;
  auto addr = address_of(path, folder);
  if (!addr) return std::unexpected(addr.error());
  Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return std::unexpected(errno_text(errno));
  ::unlink(addr->sun_path);  // left by a start that died; never followed (unlink removes a link itself)
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return std::unexpected(errno_text(errno));
  ::chmod(addr->sun_path, 0600);  // only this account may connect
  if (::listen(s.get(), 8) != 0) return std::unexpected(errno_text(errno));
  return std::make_unique<SocketListener>(std::move(s), path, std::move(on_present));
}

}  // namespace detail

std::expected<void, std::string> ask_primary_to_present(const std::filesystem::path& lock_file,
                                                        std::chrono::milliseconds timeout) {
  std::optional<Fd> folder;
  auto addr = address_of(socket_path_for(lock_file), folder);
  if (!addr) return std::unexpected(addr.error());
  const Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return std::unexpected(errno_text(errno));
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
    return std::unexpected(errno_text(errno));
  send_all(s.get(), kRequest);
  const auto answer = read_line(s.get(), kAnswer.size(), static_cast<int>(timeout.count()));
  if (answer != kAnswer) return std::unexpected(std::string("no answer"));
  return {};
}

}  // namespace launcher::platform
