/*
 * Scope guards that set something up in the constructor and put it back in the destructor, plus a
 * reader for whole files. The working directory and the environment belong to the entire process,
 * so tests on parallel threads would disturb each other through these guards.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <sstream>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "platform/platform.h"

namespace launcher::test {

TempDir::TempDir() {
  // A new folder of a random name; create_directory fails on an existing one.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask leaves 48 bits, which is 12 hex digits; with the 14-character prefix and the NUL
    // that makes 27 of the 32 bytes.
    std::snprintf(name, sizeof name, "launcher-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xffffffffffffULL));
    std::error_code ec;
    if (std::filesystem::create_directory(base / name, ec)) {
      path_ = base / name;
      return;
    }
    // An existing folder gives false without an error, and only then is another name tried; a real
    // error, such as a missing base folder, ends the loop at once.
    if (ec) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken the owner's rights from the folder, and without them its content could
  // not be listed or removed. The error codes keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedCwd::ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  std::filesystem::current_path(old_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Read before the change, as the destructor restores this value.
  old_ = platform::env(name_);
  platform::set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { platform::set_env(name_, old_); }

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace launcher::test
