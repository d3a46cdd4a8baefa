/*
 * Looks names up through a DNS JSON service on loopback, first with a DohResolver alone and then
 * through an HTTP client that uses one to connect. FakeDoh answers from a table the test fills and
 * records each query, so tests can check both what was asked and how often. The cases separate a
 * service that answers without a usable address, where the system resolver steps in, from a
 * service that fails, where the lookup fails too.
 */
#include "net/doh_resolver.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "net/http_profiles.h"
#include "support/test_server.h"

namespace launcher::net {
namespace {

using test::RefusedPort;
using test::TestServer;

// A DNS JSON service on loopback: each name has a fixed status and body.
struct FakeDoh {
  struct Answer {
    int status;
    std::string body;
  };
  TestServer server;
  std::map<std::string, Answer> answers;
  // Held by the handler while it appends to the two records below. The tests read them only after
  // a lookup has returned.
  std::mutex mu;
  std::vector<httplib::Headers> seen_headers;
  std::vector<std::string> seen_queries;

  FakeDoh() {
    server.http().Get("/dns-query", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // Recording comes before the table search, so a query for an unlisted name is counted as
        // well.
        std::lock_guard lock(mu);
        seen_headers.push_back(req.headers);
        seen_queries.push_back(req.target);
      }
      auto it = answers.find(req.get_param_value("name"));
      if (it == answers.end()) {
        res.status = 500;
        return;
      }
      res.status = it->second.status;
      res.set_content(it->second.body, "application/dns-json");
    });
    server.start();
  }
  std::string endpoint() const { return server.base_url() + "/dns-query"; }
};

TEST(DohResolver, QueryFormAndAnswerForms) {
  FakeDoh doh;
  // The chain starts with a CNAME record (type 5), which has to be skipped. Only the data of the
  // two A records (type 1) is expected, in the order sent.
  doh.answers["mirror.test"] = {200, R"({"Status":0,"Answer":[{"name":"mirror.test.","type":5,"data":"cdn.test."},
      {"name":"cdn.test.","type":1,"data":"127.0.0.7"},{"name":"cdn.test.","type":1,"data":"127.0.0.8"}]})"};
  // Answers without a usable A record fall back to the system resolver,
  // which knows "localhost" without leaving the machine.
  doh.answers["localhost"] = {200, R"({"Status":0,"Answer":[{"type":1,"data":"127.0.0.1.9"}]})"};
  DohResolver resolver(doh.endpoint(), make_resolver_transport_client());

  auto direct = resolver.lookup("mirror.test");
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(*direct, (std::vector<std::string>{"127.0.0.7", "127.0.0.8"}));
  ASSERT_EQ(doh.seen_queries.size(), 1u);
  // The raw target is compared, so this fixes the order of the parameters as well as their values.
  EXPECT_EQ(doh.seen_queries[0], "/dns-query?name=mirror.test&type=A");
  const auto& h = doh.seen_headers[0];
  EXPECT_EQ(h.find("Accept")->second, "application/dns-json");
  EXPECT_EQ(h.count("User-Agent"), 0u);

  // The expected list is taken from the machine at run time, since localhost may map to an IPv4
  // address, an IPv6 address or both.
  auto system = system_resolve("localhost");
  ASSERT_TRUE(system) << system.error();
  struct Case {
    int status;
    std::string body;
  } fall_back_cases[] = {
      {200, R"({"Status":0,"Answer":[{"type":1,"data":"127.0.0.1.9"}]})"},  // malformed A only
      {200, R"({"Status":0,"Answer":[{"type":5,"data":"alias.test."}]})"},  // no A record
      {200, R"({"Status":3})"},                                             // no answer
      {400, R"({"error":"Invalid name"})"},                                 // error object
  };
  for (const auto& c : fall_back_cases) {
    doh.answers["localhost"] = {c.status, c.body};
    auto r = resolver.lookup("localhost");
    ASSERT_TRUE(r) << c.body << ": " << r.error();
    EXPECT_EQ(*r, *system) << c.body;
  }
  // Nothing is cached: every lookup asked the service.
  EXPECT_EQ(doh.seen_queries.size(), 5u);
}

TEST(DohResolver, FailsWithoutFallBackWhenTheServiceFails) {
  FakeDoh doh;
  // What counts is whether the body is JSON, not the status: the 400 reply above falls back, this
  // 200 does not. The system knows localhost, so a wrong fall back would succeed and be noticed.
  doh.answers["localhost"] = {200, "<html>not json</html>"};
  // A valid answer padded past the size limit is not read whole.
  doh.answers["padded.test"] = {200,
                                R"({"Answer":[{"type":1,"data":"127.0.0.1"}]})" + std::string(kMaxDohAnswerBytes, ' ')};
  DohResolver resolver(doh.endpoint(), make_resolver_transport_client());
  EXPECT_FALSE(resolver.lookup("localhost"));
  // Spaces after a JSON value are legal, so the size alone makes this answer fail.
  const auto padded = resolver.lookup("padded.test");
  ASSERT_FALSE(padded);
  EXPECT_EQ(padded.error(), body_too_large_text(doh.endpoint() + "?name=padded.test&type=A", kMaxDohAnswerBytes));

  RefusedPort dead;
  DohResolver unreachable(dead.base_url() + "/dns-query", make_resolver_transport_client());
  auto r = unreachable.lookup("localhost");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("error sending request"), std::string::npos) << r.error();
}

TEST(DohResolver, ProbeClientConnectsToTheResolvedAddress) {
  FakeDoh doh;
  doh.answers["game-mirror.test"] = {200, R"({"Answer":[{"type":1,"data":"127.0.0.1"}]})"};
  TestServer mirror;
  std::string host_header;
  mirror.http().Get("/health", [&](const httplib::Request& req, httplib::Response& res) {
    host_header = req.get_header_value("Host");
    res.set_content("ok", "text/plain");
  });
  mirror.start();
  auto resolver = std::make_shared<DohResolver>(doh.endpoint(), make_resolver_transport_client());
  HttpClient client = make_probe_client(NetworkConfig{}, resolver);
  // The DNS answer gives only an address; the port comes from the URL. The Host header must keep
  // the name, not 127.0.0.1.
  const std::string authority = "game-mirror.test:" + std::to_string(mirror.port());
  auto r = client.get("http://" + authority + "/health");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(host_header, authority);

  // A name the service cannot resolve (its 500 reply is not JSON) fails the
  // request as a name-resolution error.
  auto unknown = client.get("http://unknown-mirror.test:" + std::to_string(mirror.port()) + "/health");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("dns error"), std::string::npos) << unknown.error();
  // IP literals are never looked up.
  auto before = doh.seen_queries.size();
  ASSERT_TRUE(client.get(mirror.base_url() + "/health"));
  EXPECT_EQ(doh.seen_queries.size(), before);
}

}  // namespace
}  // namespace launcher::net
