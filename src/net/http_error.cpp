#include "net/http_error.h"

#include <algorithm>
#include <cctype>

#include "platform/platform.h"

namespace launcher::net {
namespace {

std::string prefix(std::string_view url) { return "error sending request for url (" + std::string(url) + "): "; }

bool contains_ci(std::string_view text, std::string_view needle) {
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

}  // namespace

std::string request_error_text(std::string_view url, CURLcode code, std::string_view detail, int os_errno) {
  std::string d = detail.empty() ? std::string(curl_easy_strerror(code)) : std::string(detail);
  while (!d.empty() && (d.back() == '\n' || d.back() == '\r' || d.back() == ' ')) d.pop_back();
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "builder error for url (" + std::string(url) + "): " + d;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return prefix(url) + "dns error: " + d;
    case CURLE_COULDNT_CONNECT:
      // libcurl says "Couldn't connect to server"; the system's reason
      // ("Connection refused") is what tells the cause.
      if (os_errno != 0) {
        std::string reason = platform::connect_failure_text(os_errno);
        if (!contains_ci(d, reason)) d += " (" + reason + ")";
      }
      return prefix(url) + d;
    case CURLE_OPERATION_TIMEDOUT:
      if (!contains_ci(d, "timed out")) d += " (operation timed out)";
      return prefix(url) + d;
    default: return prefix(url) + d;
  }
}

std::string resolve_error_text(std::string_view url, std::string_view detail) {
  return prefix(url) + "dns error: " + std::string(detail);
}

std::string stall_error_text(std::string_view url, std::string_view limit_text) {
  return prefix(url) + "operation timed out: no data received for " + std::string(limit_text);
}

}  // namespace launcher::net
