// launcher-admin publish-launcher --release RELEASE --key KEYFILE --exe FILE --version TEXT
//   [--platform windows|linux] [--changelog TEXT]
// Puts a launcher build into a release: for Windows RELEASE/updater/Launcher.exe,
// its description RELEASE/updater/version.json and the signature
// RELEASE/updater/version.sig (Base64 Ed25519 over the exact document bytes);
// for Linux the same under RELEASE/updater/linux/ with the program "launcher".
#include <cstdio>

#include "admin/command.h"
#include "admin/options.h"
#include "publish/launcher_release.h"
#include "publish/release_keys.h"

namespace launcher::admin {
namespace {

int run_publish_launcher(const std::vector<std::string>& args) {
  auto opts = parse_options(args, {"release", "key", "exe", "version", "changelog", "platform"}, {},
                            {"release", "key", "exe", "version"});
  if (!opts) {
    std::fprintf(stderr, "launcher-admin publish-launcher: %s\n", opts.error().c_str());
    return 2;
  }
  std::optional<LauncherPlatform> platform;
  if (opts->has("platform")) {
    platform = parse_launcher_platform(opts->value_or("platform"));
    if (!platform) {
      std::fprintf(stderr, "launcher-admin publish-launcher: --platform needs \"windows\" or \"linux\"\n");
      return 2;
    }
  }
  auto key = publish::read_private_key_file(opts->path_or("key"));
  if (!key) {
    std::fprintf(stderr, "launcher-admin publish-launcher: %s\n", key.error().c_str());
    return 1;
  }
  const publish::LauncherReleaseRequest request{opts->path_or("release"), opts->path_or("exe"),
                                                opts->value_or("version"), opts->value_or("changelog"), platform};
  auto info =
      publish::publish_launcher(request, [&](std::string_view bytes) -> std::expected<std::string, std::string> {
        return publish::sign_base64(*key, bytes);
      });
  if (!info) {
    std::fprintf(stderr, "launcher-admin publish-launcher: %s\n", info.error().c_str());
    return 1;
  }
  std::printf("%s %s (version %s)\n", info->url.c_str(), info->sha256.c_str(), info->version.c_str());
  return 0;
}

const Register kPublishLauncher("publish-launcher",
                                "publish-launcher --release RELEASE --key KEYFILE --exe FILE --version TEXT "
                                "[--platform windows|linux] [--changelog TEXT]",
                                run_publish_launcher);

}  // namespace
}  // namespace launcher::admin
