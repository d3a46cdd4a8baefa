// launcher-admin key public --key KEYFILE: the public key of a signing key
// file (the value of `manifest_public_key`) on stdout, for a bundle made long
// after keygen printed it.
#include <cstdio>

#include "admin/command.h"
#include "admin/options.h"
#include "publish/release_keys.h"

namespace launcher::admin {
namespace {

int run_key(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "public") {
    std::fprintf(stderr, "launcher-admin key: the only action is \"public\" (key public --key KEYFILE)\n");
    return 2;
  }
  auto opts = parse_options(std::vector<std::string>(args.begin() + 1, args.end()), {"key"}, {}, {"key"});
  if (!opts) {
    std::fprintf(stderr, "launcher-admin key public: %s\n", opts.error().c_str());
    return 2;
  }
  auto key = publish::read_private_key_file(opts->path_or("key"));
  if (!key) {
    std::fprintf(stderr, "launcher-admin key public: %s\n", key.error().c_str());
    return 1;
  }
  std::printf("%s\n", publish::public_key_hex(*key).c_str());
  return 0;
}

const Register kKey("key", "key public --key KEYFILE", run_key);

}  // namespace
}  // namespace launcher::admin
