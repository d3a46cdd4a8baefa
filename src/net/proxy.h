#pragma once
// The `proxy` setting of config.toml.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::net {

// The proxy URL to use, or nullopt when the text is blank. A text without a
// scheme is an HTTP proxy ("host:port" -> "http://host:port"). Accepted
// schemes: http, https, socks4, socks4a, socks5, socks5h. Anything else, or a
// URL without a host, is an error (the URL parser's description).
std::expected<std::optional<std::string>, std::string> parse_proxy(std::string_view text);

}  // namespace launcher::net
