#pragma once
// Test helpers: a fresh temporary folder removed at the end of the scope, a
// scoped change of the working directory, and a scoped environment variable.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace launcher::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// Sets (or, with nullopt, unsets) one environment variable; restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The whole content of a file ("" when it cannot be read).
std::string slurp(const std::filesystem::path& p);

// Makes a FIFO (named pipe) at `path`; false where file systems have none
// (Windows keeps its pipes outside them).
bool make_fifo(const std::filesystem::path& path);

// Makes `path` a file of `size` bytes without writing them (sparse where the
// file system allows it).
void make_sized_file(const std::filesystem::path& path, std::uint64_t size);

// Whether this process holds `path` open.
bool held_open(const std::filesystem::path& path);

}  // namespace launcher::test
