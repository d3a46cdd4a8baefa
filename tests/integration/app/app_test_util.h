#pragma once
// Small helpers shared by the app integration tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"

namespace launcher::apptest {

// A fresh folder under the system temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // Two random numbers make a clash with another test process unlikely.
    path_ = std::filesystem::temp_directory_path() / ("app-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string, so a test can poll for content before
  // the file exists.
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bytes of a stand-in launcher program built with `version`: it carries a
// bundle the way a launcher build does (see cmake/embed.cmake).
// `header` is what tells a Windows program ("MZ") from a Linux one ("\x7fELF").
inline std::string fake_launcher_program(std::string_view version, std::string_view filler = "launcher build",
                                         std::string_view header = "MZ  ") {
  std::string bytes(header);
  bytes += filler;
  bytes += "\n\nlauncher-resource=bundle\n\n\n\nupdater_version = \"";
  bytes += version;
  bytes += "\"\nproject_name = \"Demo\"\n";
  bytes.push_back('\0');
  bytes += "code and other resources";
  return bytes;
}

// Every event queued so far.
inline std::vector<HostEvent> drain(EventReceiver& rx) {
  std::vector<HostEvent> out;
  while (auto e = rx.try_recv()) out.push_back(std::move(*e));
  return out;
}

template <class T>
std::vector<T> of_kind(const std::vector<HostEvent>& events) {
  std::vector<T> out;
  for (const auto& e : events)
    if (auto* p = std::get_if<T>(&e)) out.push_back(*p);
  return out;
}

}  // namespace launcher::apptest
