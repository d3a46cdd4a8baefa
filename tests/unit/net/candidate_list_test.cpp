#include <gtest/gtest.h>

#include "net/mirror_select.h"

namespace launcher::net {
namespace {

TEST(CandidateList, ConfiguredAddressFirstThenNewMirrorsByExactText) {
  struct Case {
    std::string update_url;
    std::vector<std::string> mirrors;
    std::vector<std::string> expected;
  } cases[] = {
      {"https://a.example", {}, {"https://a.example"}},
      {"", {}, {""}},
      {"", {"https://m.example"}, {"", "https://m.example"}},
      {"https://a.example", {"https://a.example", "https://b.example"}, {"https://a.example", "https://b.example"}},
      // Only exact duplicates are dropped.
      {"https://a.example",
       {"https://b.example", "https://b.example/", "https://b.example", " https://a.example"},
       {"https://a.example", "https://b.example", "https://b.example/", " https://a.example"}},
  };
  for (const auto& c : cases) {
    Config config;
    config.server.update_server_url = c.update_url;
    config.server.mirrors = c.mirrors;
    EXPECT_EQ(candidate_list(config), c.expected) << c.update_url;
  }
}

TEST(CandidateList, SecondResolverWhenOverrideSetOrSeveralCandidates) {
  struct Case {
    std::string dns_override;
    std::size_t candidates;
    bool expected;
  } cases[] = {
      {"", 1, false}, {"   ", 1, false}, {"1.1.1.1", 1, true}, {"", 2, true}, {"x", 3, true},
  };
  for (const auto& c : cases) {
    Config config;
    config.network.dns_override = c.dns_override;
    EXPECT_EQ(uses_second_resolver(config, c.candidates), c.expected) << "'" << c.dns_override << "' " << c.candidates;
  }
}

}  // namespace
}  // namespace launcher::net
