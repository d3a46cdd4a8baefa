// Which mirrors a phase may turn to when its source stops answering.
#include <gtest/gtest.h>

#include "patcher/mirror_switch.h"

namespace launcher::patcher {
namespace {

// Each case hands other_mirrors a current address and a list, then compares the whole vector, so
// the order of the answer counts as much as its content. The current mirror itself must not appear
// in it.
TEST(MirrorSwitch, TheOtherMirrorsInTurnAfterTheCurrentOne) {
  // The three entries differ in form: a trailing slash, none, and surrounding spaces. The expected
  // results carry neither slash nor spaces.
  const std::vector<UpdateMirrorEntry> three = {
      {"North", "https://north.example/"}, {"South", "https://south.example"}, {"West", " https://west.example "}};
  struct Case {
    std::string name;
    std::string current;
    std::vector<UpdateMirrorEntry> mirrors;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"first of three", "https://north.example", three, {"https://south.example", "https://west.example"}},
      {"middle: the later one, then the earlier",
       "https://south.example/",
       three,
       {"https://west.example", "https://north.example"}},
      {"last: back to the start", "https://west.example", three, {"https://north.example", "https://south.example"}},
      {"not listed: the list in its order",
       "https://east.example",
       three,
       {"https://north.example", "https://south.example", "https://west.example"}},
      {"one mirror: none", "https://north.example", {{"North", "https://north.example"}}, {}},
      {"no list", "https://north.example", {}, {}},
      {"blank and repeated addresses left out",
       "https://north.example",
       {{"North", "https://north.example"},
        {"Blank", "  "},
        {"Again", "https://north.example/"},
        {"South", "https://south.example"},
        {"South again", "https://south.example/"}},
       {"https://south.example"}},
  };
  for (const auto& c : cases) EXPECT_EQ(other_mirrors(c.current, c.mirrors), c.expected) << c.name;
}

}  // namespace
}  // namespace launcher::patcher
