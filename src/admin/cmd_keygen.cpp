// launcher-admin keygen --out DIR: a new signing key in DIR/manifest.key; the
// public key (the value of `manifest_public_key`) on stdout.
#include <cstdio>

#include "admin/command.h"
#include "admin/options.h"
#include "publish/release_keys.h"

namespace launcher::admin {
namespace {

int run_keygen(const std::vector<std::string>& args) {
  auto opts = parse_options(args, {"out"}, {}, {"out"});
  if (!opts) {
    std::fprintf(stderr, "launcher-admin keygen: %s\n", opts.error().c_str());
    return 2;
  }
  const auto key = publish::generate_signing_key();
  const std::filesystem::path path = opts->path_or("out") / "manifest.key";
  if (auto w = publish::write_private_key_file(path, key); !w) {
    std::fprintf(stderr, "launcher-admin keygen: %s\n", w.error().c_str());
    return 1;
  }
  std::printf("%s\n", publish::public_key_hex(key).c_str());
  return 0;
}

const Register kKeygen("keygen", "keygen --out DIR", run_keygen);

}  // namespace
}  // namespace launcher::admin
