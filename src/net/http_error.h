#pragma once
// The texts of failed requests. Callers search them for fixed phrases
// ("error sending request", "timed out", "dns error", "connection refused",
// "certificate", ...) to tell a source problem from other failures, so the
// wording here is part of the interface.
#include <string>
#include <string_view>

#include <curl/curl.h>

namespace launcher::net {

// The text of a request that libcurl failed with `code`; `detail` is
// libcurl's error buffer (may be empty), `os_errno` the system error of a
// failed connect (0: none).
//   bad URL / scheme : "builder error for url (URL): <detail>"
//   name resolution  : "error sending request for url (URL): dns error: <detail>"
//   anything else    : "error sending request for url (URL): <detail>"
// A time-out always reads "... timed out ...".
std::string request_error_text(std::string_view url, CURLcode code, std::string_view detail, int os_errno = 0);

// A failure before libcurl ran (the custom resolver gave no address).
std::string resolve_error_text(std::string_view url, std::string_view detail);

// No body byte arrived for `seconds_text` (e.g. "30 s").
std::string stall_error_text(std::string_view url, std::string_view limit_text);

}  // namespace launcher::net
