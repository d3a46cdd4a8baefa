#pragma once
// Checking a published release as a player's launcher would see it: the
// signature, then every file, ".zst" copy and chunk index with its size and
// digest.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.h"
#include "patcher/manifest.h"

namespace launcher::publish {

struct ReleaseCheck {
  patcher::Manifest manifest;
  bool signature_checked = false;
  std::vector<std::string> problems;  // one line each; empty when all is right
};

// Fails (error text) when the manifest cannot be fetched, verified or parsed;
// otherwise lists every file problem found.
std::expected<ReleaseCheck, std::string> verify_release(std::string_view source, std::string_view public_key,
                                                        const net::HttpClient& http);

}  // namespace launcher::publish
