#include <gtest/gtest.h>

#include "net/doh_resolver.h"

namespace launcher::net {
namespace {

TEST(DohAnswer, ARecordsInOrder) {
  struct Case {
    const char* doc;
    std::vector<std::string> addresses;
  } cases[] = {
      {R"({"Status":0,"Answer":[{"name":"a.","type":5,"data":"b."},{"type":1,"data":"192.0.2.1"},
          {"type":1,"data":"192.0.2.2"}]})",
       {"192.0.2.1", "192.0.2.2"}},
      {R"({"Answer":[{"type":1,"data":"10.0.0.300"},{"type":1,"data":"10.0.0.1"}]})", {"10.0.0.1"}},
      {R"({"Answer":[{"type":1,"data":"1.2.3"},{"type":1,"data":" 1.2.3.4"},{"type":1,"data":"001.002.003.004"},
          {"type":1,"data":"1.2.3.4.5"},{"type":1,"data":"1.2.3.4:80"}]})",
       {}},
      {R"({"Answer":[{"type":28,"data":"2001:db8::1"},{"type":"1","data":"1.1.1.1"},{"type":1.5,"data":"1.1.1.2"},
          {"type":1,"data":16843009},{"data":"1.1.1.3"},"1.1.1.4",{"type":1,"data":"1.1.1.5"}]})",
       {"1.1.1.5"}},
      {R"({"Status":3,"Answer":"none"})", {}},
      {R"({"error":"Invalid name"})", {}},
      {R"([{"type":1,"data":"1.1.1.1"}])", {}},
      {R"({"answer":[{"type":1,"data":"1.1.1.1"}]})", {}},
  };
  for (const auto& c : cases) { EXPECT_EQ(doh_a_records(nlohmann::json::parse(c.doc)), c.addresses) << c.doc; }
}

TEST(DohAnswer, DottedIpv4) {
  for (const char* good : {"0.0.0.0", "1.2.3.4", "255.255.255.255", "192.168.100.200"}) {
    EXPECT_TRUE(is_dotted_ipv4(good)) << good;
  }
  for (const char* bad : {"", "1.2.3", "1.2.3.4.", ".1.2.3.4", "1..2.3", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", "a.b.c.d",
                          "1.2.3.-4", "1234.1.1.1", "::1", "0x7f.0.0.1", "1.2.3.04", "0177.0.0.1", "1.2.3.4\n"}) {
    EXPECT_FALSE(is_dotted_ipv4(bad)) << bad;
  }
  // Only the text in view counts, not what follows it in memory.
  const std::string longer = "10.0.0.12 and more";
  EXPECT_TRUE(is_dotted_ipv4(std::string_view(longer).substr(0, 8)));
  EXPECT_FALSE(is_dotted_ipv4(std::string_view(longer).substr(0, 10)));
}

TEST(DohAnswer, QueryUrlKeepsTheNameAsGiven) {
  EXPECT_EQ(doh_query_url("https://1.1.1.1/dns-query", "mirror.example.com"),
            "https://1.1.1.1/dns-query?name=mirror.example.com&type=A");
  EXPECT_EQ(doh_query_url(kGoogleDohEndpoint, "Upper.Example"), "https://8.8.8.8/resolve?name=Upper.Example&type=A");
}

}  // namespace
}  // namespace launcher::net
