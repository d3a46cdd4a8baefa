#pragma once
// A certificate authority among the current user's trusted roots for as long
// as the object lives. Windows asks the user before a root is added; Wine
// does not, so the tests that use this run under Wine only.
#include <filesystem>
#include <string>

namespace launcher::test {

class UserTrustedRoot {
 public:
  // The first certificate of the PEM file.
  explicit UserTrustedRoot(const std::filesystem::path& pem_file);
  ~UserTrustedRoot();
  UserTrustedRoot(const UserTrustedRoot&) = delete;
  UserTrustedRoot& operator=(const UserTrustedRoot&) = delete;

  bool added() const { return added_ != nullptr; }
  // Why it was not added.
  const std::string& why() const { return why_; }

 private:
  const void* added_ = nullptr;  // the certificate's context in the store
  void* store_ = nullptr;
  std::string why_;
};

}  // namespace launcher::test
