#pragma once
// launcher-admin sub-commands register themselves here; one file per command.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::admin {

// Arguments after the command name. Returns the process exit status.
using CommandFn = std::function<int(const std::vector<std::string>& args)>;

struct CommandInfo {
  std::string usage;  // one line, e.g. "keygen --out DIR"
  CommandFn run;
};

std::map<std::string, CommandInfo, std::less<>>& registry();

struct Register {
  Register(std::string name, std::string usage, CommandFn fn) {
    registry().emplace(std::move(name), CommandInfo{std::move(usage), std::move(fn)});
  }
};

}  // namespace launcher::admin
