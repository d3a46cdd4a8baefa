#pragma once
// Standard reason phrases of HTTP status codes.
#include <string>
#include <string_view>

namespace launcher::net {

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view reason_phrase(long status);

// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_line(long status);

}  // namespace launcher::net
