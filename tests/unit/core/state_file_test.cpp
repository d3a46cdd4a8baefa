// Names of whole-file write temporaries, and the state-file reader's limits.
#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file_names.h"
#include "core/state_file.h"
#include "platform/safe_file.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

// The name is the target, ".tmp.", the process id, a dot and a counter. Parsing takes the suffix
// from the right and removes one ".tmp", so "a.tmp.tmp.10.20" gives back "a.tmp" with id 10. An id
// too big for the integer type is refused, not wrapped.
TEST(AtomicTempName, NamesAreMadeAndReadBack) {
  EXPECT_EQ(atomic_temp_path_for("/u/file_state_cache.json", 4242, 7), "/u/file_state_cache.json.tmp.4242.7");
  struct Case {
    const char* name;
    std::optional<std::string> target;
    std::int64_t pid;
  } cases[] = {
      {"file_state_cache.json.tmp.4242.7", "file_state_cache.json", 4242},
      {"big.pak.download.resume.tmp.1.0", "big.pak.download.resume", 1},
      {"a.tmp.tmp.10.20", "a.tmp", 10},
      {"file.tmp.4242", std::nullopt, 0},  // no counter
      {"file.tmp.x.7", std::nullopt, 0},   // no process id
      {"file.tmp.0.7", std::nullopt, 0},   // no process has id 0
      {"file.tmp.-3.7", std::nullopt, 0},
      {".tmp.5.6", std::nullopt, 0},  // no file it was written for
      {"file.temp.5.6", std::nullopt, 0},
      {"file.tmp.5.6 ", std::nullopt, 0},
      {"file.tmp.99999999999999999999.1", std::nullopt, 0},
      {"launcher_settings.toml", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_atomic_temp_name(c.name);
    // A case without a target expects a refusal, and its pid of 0 is a filler that is not
    // compared.
    if (!c.target) {
      EXPECT_EQ(got, std::nullopt);
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->target, *c.target);
    EXPECT_EQ(got->process_id, c.pid);
  }
}

// A temporary that carries the running process's id may still be in use, so a cleanup must leave
// it. A plain file name is no temporary and so is not abandoned either.
TEST(AtomicTempName, AWriteOfThisProcessIsNeverAbandoned) {
  const auto own = atomic_temp_path_for("cache.json", platform::current_process_id(), 3);
  EXPECT_FALSE(is_abandoned_write_temp(own.filename().string()));
  EXPECT_FALSE(is_abandoned_write_temp("cache.json"));
}

TEST(StateFile, AFileOverItsLimitCountsAsAbsent) {
  test::TempDir tmp;
  std::ofstream(tmp.path() / "state.json") << std::string(100, 'x');
  // The limit is inclusive: 100 bytes pass at 100. At 99 the reader returns nothing instead of the
  // first 99 bytes, the same answer as for a missing file.
  EXPECT_EQ(read_state_file(tmp.path() / "state.json", 100), std::string(100, 'x'));
  EXPECT_EQ(read_state_file(tmp.path() / "state.json", 99), std::nullopt);
  EXPECT_EQ(read_state_file(tmp.path() / "missing.json", 99), std::nullopt);
}

}  // namespace
}  // namespace launcher
