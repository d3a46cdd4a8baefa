/*
 * Checks three independent rules against tables of inputs and expected results: which file names a
 * release may carry, how many workers hash on a given number of processors, and how admin command
 * lines are parsed. The tests share no state and touch no files.
 */
#include <gtest/gtest.h>

#include "admin/options.h"
#include "patcher/local_check.h"
#include "publish/release_publish.h"

namespace launcher::patcher {
using namespace launcher::publish;
namespace {

TEST(ReleaseNameProblem, WindowsRulesAndTemporaryNames) {
  // True means the name is accepted, that is, release_name_problem returns nothing. Device names
  // are refused in any case and with an extension ("con.txt"), but only as the whole stem, so
  // "console.txt" and "com10" pass. "\xff" is not valid UTF-8.
  const std::pair<std::string, bool> cases[] = {
      {"engine.dll", true},
      {"My World.map", true},
      {"Ünïcödé.txt", true},
      {"console.txt", true},
      {"com10", true},
      {".hidden", true},
      {"a..b", true},
      {"CON", false},
      {"con.txt", false},
      {"Nul", false},
      {"COM1.dll", false},
      {"lpt9", false},
      {"aux .txt", false},
      {"a:b", false},
      {"a*b", false},
      {"a?b", false},
      {"a<b", false},
      {"a|b", false},
      {"a\"b", false},
      {"a\\b", false},
      {"tab\there", false},
      {"ends.", false},
      {"ends ", false},
      {"x.download", false},
      {"x.download.zst", false},
      {"\xff", false},
      {"", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(!release_name_problem(name).has_value(), ok) << name;
}

TEST(HashWorkerCount, FollowsProcessorTable) {
  // The pairs sit on both sides of each step: 8 processors give 4 workers, 9 give 6. From 25 on
  // the count stays at 12. A count of 0, which the standard library reports when it is unknown,
  // gives 2.
  const std::pair<unsigned, unsigned> cases[] = {{0, 2},   {1, 1},   {2, 1},   {3, 2},   {4, 2},  {5, 4},
                                                 {8, 4},   {9, 6},   {12, 6},  {13, 8},  {16, 8}, {17, 10},
                                                 {24, 10}, {25, 12}, {32, 12}, {256, 12}};
  for (const auto& [p, w] : cases) EXPECT_EQ(hash_worker_count(p), w) << p;
}

TEST(AdminOptions, ValuesSwitchesAndErrors) {
  // The lists name the options with a value, the switches and the required options. A value may
  // follow as the next argument or after "=".
  const auto ok = admin::parse_options({"--out", "d", "--base-url=http://x", "--mandatory"}, {"out", "base-url"},
                                       {"mandatory"}, {"out"});
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->value_or("out"), "d");
  EXPECT_EQ(ok->value_or("base-url"), "http://x");
  EXPECT_TRUE(ok->has("mandatory"));
  EXPECT_FALSE(ok->has("no-compress"));
  // In order: no value, unknown option, stray word, repeated option, a switch given a value, and
  // the required "out" left out.
  const std::vector<std::vector<std::string>> bad = {
      {"--out"}, {"--bogus", "x"}, {"stray"}, {"--out", "a", "--out", "b"}, {"--mandatory=1", "--out", "a"}, {}};
  for (const auto& args : bad)
    EXPECT_FALSE(admin::parse_options(args, {"out"}, {"mandatory"}, {"out"}).has_value()) << args.size();
}

}  // namespace
}  // namespace launcher::patcher
