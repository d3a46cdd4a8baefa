#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/command.h"
#include "core/log.h"
#include "core/owned_threads.h"
#include "platform/platform.h"

namespace launcher::admin {
std::map<std::string, CommandInfo, std::less<>>& registry() {
  static std::map<std::string, CommandInfo, std::less<>> r;
  return r;
}
}  // namespace launcher::admin

namespace {
void usage() {
  std::fputs("usage: launcher-admin COMMAND [OPTIONS]\n", stderr);
  for (const auto& [name, info] : launcher::admin::registry())
    std::fprintf(stderr, "  launcher-admin %s\n", info.usage.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  launcher::log::install();  // also: a closed output pipe does not end the program
  // UTF-8 on every platform (argv of a Windows program is in its narrow code page).
  const std::vector<std::string> args = launcher::platform::command_line_arguments(argc, argv);
  if (args.size() < 2) {
    usage();
    return 2;
  }
  const std::string name = args[1];
  if (name == "--help" || name == "-h" || name == "help") {
    usage();
    return 0;
  }
  auto& r = launcher::admin::registry();
  auto it = r.find(name);
  if (it == r.end()) {
    std::fprintf(stderr, "launcher-admin: unknown command '%s'\n", name.c_str());
    usage();
    return 2;
  }
  const int status = it->second.run(std::vector<std::string>(args.begin() + 2, args.end()));
  // The command's background threads (the termination watchdog, ...) stop
  // and are joined before the process ends.
  (void)launcher::owned_threads::stop_all(std::chrono::seconds(3));
  return status;
}
