// The platform layer's calls that answer alike on every platform.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

TEST(Platform, CurrentExecutableIsThisTestProgram) {
  auto exe = current_executable_path();
  ASSERT_TRUE(exe.has_value()) << exe.error();
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->stem(), "unit_platform");  // "unit_platform.exe" on Windows
  EXPECT_TRUE(std::filesystem::is_regular_file(*exe));
}

TEST(Platform, HardwareConcurrency) {
  EXPECT_GE(hardware_concurrency(), 1u);
  EXPECT_EQ(hardware_concurrency(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(Platform, FreeDiskSpaceOfAFolderAndOfAMissingOne) {
  test::TempDir tmp;
  auto free = free_disk_space(tmp.path());
  ASSERT_TRUE(free) << free.error();
  // The same file system as the library's view of it, give or take what others write meanwhile.
  const auto lib = std::filesystem::space(tmp.path()).available;
  EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(lib), 64.0 * 1024 * 1024);
  std::ofstream(tmp.path() / "file.bin") << "x";
  auto of_file = free_disk_space(tmp.path() / "file.bin");
  ASSERT_TRUE(of_file) << of_file.error();
  EXPECT_NEAR(static_cast<double>(*of_file), static_cast<double>(lib), 64.0 * 1024 * 1024);
  auto missing = free_disk_space(tmp.path() / "not-there");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

// Reads at offsets: whole, short at the end, nothing past it; several
// readers at once share no position.
TEST(Platform, RandomAccessFileReadsAtOffsets) {
  test::TempDir tmp;
  const auto path = tmp.path() / "data.bin";
  std::ofstream(path, std::ios::binary) << "0123456789";
  auto file = RandomAccessFile::open(path);
  ASSERT_TRUE(file) << file.error();
  auto other = RandomAccessFile::open(path);
  ASSERT_TRUE(other) << other.error();
  const auto read = [](const RandomAccessFile& f, std::size_t size, std::uint64_t offset) {
    std::string buf(size, '\0');
    auto n = f.read_at(std::as_writable_bytes(std::span(buf)), offset);
    EXPECT_TRUE(n) << n.error();
    buf.resize(n ? *n : 0);
    return buf;
  };
  EXPECT_EQ(read(*file, 4, 3), "3456");
  EXPECT_EQ(read(*other, 2, 0), "01");
  EXPECT_EQ(read(*file, 4, 8), "89");
  EXPECT_EQ(read(*file, 4, 10), "");
  EXPECT_EQ(read(*file, 3, 0), "012");

  RandomAccessFile moved = std::move(*file);
  EXPECT_TRUE(moved.is_open());
  EXPECT_FALSE(file->is_open());
  EXPECT_EQ(read(moved, 1, 9), "9");

  auto missing = RandomAccessFile::open(tmp.path() / "missing.bin");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace launcher::platform
