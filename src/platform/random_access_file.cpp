// What RandomAccessFile does alike on every platform: owning its handle.
// Opening, reading and closing are the platform's (random_access_file_*.cpp).
#include "platform/platform.h"

namespace launcher::platform {

RandomAccessFile::~RandomAccessFile() { close(); }

RandomAccessFile::RandomAccessFile(RandomAccessFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = kClosed;
}

RandomAccessFile& RandomAccessFile::operator=(RandomAccessFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

}  // namespace launcher::platform
