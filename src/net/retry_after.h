#pragma once
// The wait a server asks for with "Retry-After" on 503 or 429: delay-seconds
// or an HTTP date, never more than a cap.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace launcher::net {

// The longest wait a server gets; a longer "Retry-After" waits this long.
inline constexpr std::chrono::seconds kMostRetryAfter{60};

// The wait `value` asks for at `now_unix_sec` ("120", or
// "Wed, 21 Oct 2015 07:28:00 GMT"), at most kMostRetryAfter; a date in the
// past waits zero. nullopt when the value is neither.
std::optional<std::chrono::seconds> parse_retry_after(std::string_view value, std::int64_t now_unix_sec);

struct HttpResponse;
// The wait a 503 or 429 answer asks for now; nullopt for any other answer or
// without a readable "Retry-After".
std::optional<std::chrono::seconds> retry_after_of(const HttpResponse& head);

}  // namespace launcher::net
