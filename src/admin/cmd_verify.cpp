// launcher-admin verify: checks a published release the way a launcher reads it.
#include <cstdio>

#include "admin/command.h"
#include "admin/options.h"
#include "net/http_client.h"
#include "publish/release_verify.h"

namespace launcher::admin {
namespace {

// Returns 2 for a bad command line, 1 when the check could not be carried out or found problems,
// and 0 otherwise.
int run_verify(const std::vector<std::string>& args) {
  auto opts = parse_options(args, {"source", "key"}, {}, {"source"});
  if (!opts) {
    std::fprintf(stderr, "launcher-admin verify: %s\n", opts.error().c_str());
    return 2;
  }
  net::HttpProfile profile;
  // Only the connect timeout is set; the other limits stay at the profile's defaults.
  profile.connect_timeout = std::chrono::seconds(10);
  const net::HttpClient http(profile);
  auto check = publish::verify_release(opts->value_or("source"), opts->value_or("key"), http);
  if (!check) {
    std::fprintf(stderr, "launcher-admin verify: %s\n", check.error().c_str());
    return 1;
  }
  // A missing key does not fail the command: the status can still be 0, so a script that needs the
  // signature checked must pass --key.
  if (!check->signature_checked) std::printf("warning: no --key given, the signature was not checked\n");
  // Problems go to stdout, one per line, and their count to stderr, so the list can be piped on
  // its own.
  for (const auto& p : check->problems) std::printf("%s\n", p.c_str());
  if (!check->problems.empty()) {
    std::fprintf(stderr, "launcher-admin verify: %zu problem(s) in %zu files\n", check->problems.size(),
                 check->manifest.files.size());
    return 1;
  }
  std::printf("ok: version %s, %zu files\n", check->manifest.version.c_str(), check->manifest.files.size());
  return 0;
}

const Register kVerify("verify", "verify --source SOURCE [--key HEX]", run_verify);

}  // namespace
}  // namespace launcher::admin
