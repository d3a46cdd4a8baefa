#pragma once
// The launcher version built into a launcher program: the `updater_version`
// of the project bundle that the program carries (the same text the running
// launcher compares offers with). The build puts the line
// "launcher-resource=bundle" before the bundle's text, which ends with a NUL
// byte; that holds for the Linux and the Windows program alike.
#include <expected>
#include <string>
#include <string_view>

namespace launcher {

// The version of the one bundle in `program` (the program file's bytes). An
// error when the file carries no bundle or bundles of different versions.
std::expected<std::string, std::string> embedded_launcher_version(std::string_view program);

}  // namespace launcher
