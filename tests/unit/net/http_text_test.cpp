#include <gtest/gtest.h>

#include "net/http_error.h"
#include "net/http_status.h"
#include "net/proxy.h"

namespace launcher::net {
namespace {

TEST(StatusLine, StandardPhrasesAndUnknownCodes) {
  struct Case {
    long status;
    const char* line;
  } cases[] = {
      {200, "200 OK"},
      {206, "206 Partial Content"},
      {301, "301 Moved Permanently"},
      {404, "404 Not Found"},
      {416, "416 Range Not Satisfiable"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {299, "299 <unknown status code>"},
      {999, "999 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_line(c.status), c.line) << c.status;
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(299), "");
}

// The update run looks for these phrases in lower case to tell a source
// problem; every failed transfer must produce at least one of them.
bool looks_like_source_problem(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* phrase :
       {"http 404", "status 404", "error sending request", "connection refused", "failed to connect",
        "connection reset", "connection timed out", "timed out", "timeout", "dns error", "error resolving",
        "tls handshake", "certificate", "unexpected eof", "broken pipe"}) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

// The system's code of a refused connect, as libcurl reports it.
#ifdef _WIN32
constexpr int kConnectionRefused = WSAECONNREFUSED;
#else
constexpr int kConnectionRefused = ECONNREFUSED;
#endif

TEST(RequestErrorText, WordingByKindOfFailure) {
  const std::string url = "http://m.example/game/manifest.json";
  const std::string sending = "error sending request for url (" + url + "): ";
  struct Case {
    CURLcode code;
    const char* detail;
    int os_errno;
    std::string expected;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, "Failed to connect to m.example port 80 after 0 ms: Couldn't connect to server",
       kConnectionRefused,
       sending + "Failed to connect to m.example port 80 after 0 ms: Couldn't connect to server (Connection refused)"},
      {CURLE_COULDNT_CONNECT, "Failed to connect: Connection refused", kConnectionRefused,
       sending + "Failed to connect: Connection refused"},
      {CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: m.example", 0,
       sending + "dns error: Could not resolve host: m.example"},
      {CURLE_OPERATION_TIMEDOUT, "Operation timed out after 3000 milliseconds with 0 bytes received", 0,
       sending + "Operation timed out after 3000 milliseconds with 0 bytes received"},
      {CURLE_OPERATION_TIMEDOUT, "", 0, sending + "Timeout was reached (operation timed out)"},
      {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: self-signed certificate\n", 0,
       sending + "SSL certificate problem: self-signed certificate"},
      {CURLE_URL_MALFORMAT, "URL rejected: Bad hostname", 0,
       "builder error for url (" + url + "): URL rejected: Bad hostname"},
      {CURLE_UNSUPPORTED_PROTOCOL, "Protocol \"ftp\" not supported", 0,
       "builder error for url (" + url + "): Protocol \"ftp\" not supported"},
  };
  for (const auto& c : cases) {
    std::string text = request_error_text(url, c.code, c.detail, c.os_errno);
    EXPECT_EQ(text, c.expected);
    if (c.code != CURLE_URL_MALFORMAT && c.code != CURLE_UNSUPPORTED_PROTOCOL) {
      EXPECT_TRUE(looks_like_source_problem(text)) << text;
    }
  }
  EXPECT_TRUE(looks_like_source_problem(stall_error_text(url, "30 s")));
  EXPECT_NE(stall_error_text(url, "30 s").find("timed out"), std::string::npos);
  EXPECT_EQ(resolve_error_text(url, "failed to lookup address information: Name or service not known"),
            sending + "dns error: failed to lookup address information: Name or service not known");
}

TEST(ParseProxy, AcceptedForms) {
  struct Case {
    const char* text;
    const char* url;  // nullptr: no proxy
  } cases[] = {
      {"", nullptr},
      {"   \t ", nullptr},
      {"proxy.local:3128", "http://proxy.local:3128"},
      {"  10.0.0.1:8080  ", "http://10.0.0.1:8080"},
      {"http://proxy.local:3128", "http://proxy.local:3128"},
      {"https://proxy.local:443", "https://proxy.local:443"},
      {"socks4://127.0.0.1:1080", "socks4://127.0.0.1:1080"},
      {"socks4a://127.0.0.1:1080", "socks4a://127.0.0.1:1080"},
      {"socks5://user:pw@127.0.0.1:1080", "socks5://user:pw@127.0.0.1:1080"},
      {"socks5h://[::1]:1080", "socks5h://[::1]:1080"},
  };
  for (const auto& c : cases) {
    auto r = parse_proxy(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    if (c.url == nullptr) {
      EXPECT_FALSE(r->has_value()) << c.text;
    } else {
      ASSERT_TRUE(r->has_value()) << c.text;
      EXPECT_EQ(**r, c.url);
    }
  }
}

TEST(ParseProxy, RejectedForms) {
  for (const char* text : {"ftp://proxy.local:21", "socks6://127.0.0.1:1080", "http://", "://x", "proxy.local:99999",
                           "http://pro xy:80", "socks5://:1080"}) {
    EXPECT_FALSE(parse_proxy(text)) << text;
  }
}

}  // namespace
}  // namespace launcher::net
