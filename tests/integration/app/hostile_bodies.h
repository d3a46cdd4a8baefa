#pragma once
// Answers of a hostile or broken feed/list server, for the loopback raw server.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "support/raw_http_server.h"

namespace launcher::feedtest {

using patcher::test::RawConnection;
using patcher::test::RawHandler;
using patcher::test::RawHttpServer;
using patcher::test::RawRequest;

inline RawHandler answer(int status, std::string reason, std::string body,
                         std::string type = "application/json; charset=utf-8") {
  return [=](const RawRequest&, RawConnection& c) { c.respond(status, reason, body, {{"Content-Type", type}}); };
}
inline RawHandler ok(std::string body, std::string type = "application/json; charset=utf-8") {
  return answer(200, "OK", std::move(body), std::move(type));
}

inline const std::string kHtmlPage =
    "<!DOCTYPE html><html><head><title>Maintenance</title></head><body><h1>Back soon</h1></body></html>";
// Well-formed JSON apart from one string holding a cut-off two-byte sequence.
inline const std::string kInvalidUtf8 = "{\"rows\":[{\"display\":{\"single_label\":\"Aster \xC3\x28\"}}]}";

// Arrays nested `levels` deep around one number.
inline std::string nested_json(std::size_t levels) { return std::string(levels, '[') + "1" + std::string(levels, ']'); }

// A valid JSON document of about 50 MB: only a size cap keeps it out.
inline std::string fifty_megabyte_json() {
  return "{\"rows\":[],\"news\":{\"en\":[]},\"pad\":\"" + std::string(50u << 20, 'x') + "\"}";
}

// 200 without a length, a JSON document that never ends.
inline RawHandler endless_body(std::shared_ptr<std::atomic<std::uint64_t>> sent) {
  return patcher::test::endless_body(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{\"rows\":[", std::move(sent));
}

// 200 announcing a megabyte, then one byte every 50 ms until the client hangs up.
inline RawHandler trickling_body() {
  return [](const RawRequest&, RawConnection& c) {
    c.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n[");
    for (int i = 0; i < 1200 && c.write(" "); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
}

}  // namespace launcher::feedtest
