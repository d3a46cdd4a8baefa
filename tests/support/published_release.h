#pragma once
// Where a release folder made by the publisher keeps the live release's files:
// the folder its manifest's base_url names ("releases/{id}"), or "game" for a
// manifest without one.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace launcher::test {

// "releases/{id}" or "game": the live files' folder relative to the release folder.
inline std::string live_files_folder(const std::filesystem::path& release) {
  std::ifstream in(release / "game" / "manifest.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_object() && doc.contains("base_url") && doc["base_url"].is_string()) {
    const std::string base = doc["base_url"];
    if (!base.empty() && base.find("://") == std::string::npos) return base;
  }
  return "game";
}

// The published copy of a game file (or of its ".zst" or ".chunks" companion).
inline std::filesystem::path published_file(const std::filesystem::path& release, const std::string& path) {
  return release / live_files_folder(release) / path;
}

}  // namespace launcher::test
