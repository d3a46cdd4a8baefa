// Write access to folders as the launcher judges it before it tries to put a
// new executable in place: the cases every platform answers alike.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

TEST(FolderWritable, AFolderOfOneselfIsWritableAndWhatIsNoFolderCannotBeJudged) {
  test::TempDir dir;
  auto own = platform::folder_writable(dir.path());
  ASSERT_TRUE(own) << own.error();
  EXPECT_TRUE(*own);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "judging leaves nothing behind";

  std::ofstream(dir.path() / "file.txt") << "x";
  EXPECT_FALSE(platform::folder_writable(dir.path() / "file.txt")) << "a file is no folder";
  EXPECT_FALSE(platform::folder_writable(dir.path() / "missing"));
}

}  // namespace
}  // namespace launcher
