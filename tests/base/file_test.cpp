#include "base/file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace vesk {
namespace {

// Whatever stands at the path, the read ends at once with the content or
// with the reason in words; a FIFO without a writer must not block.
TEST(ReadFile, RegularFilesOnly) {
  testing::TempDir dir("vesk-file");
  dir.write("ok.txt", "h\xC3\xA9llo");
  dir.write("latin1.txt", "h\xE9llo");
  dir.folder("folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

  struct Case {
    std::string name{};
    std::string content{};  // empty: an error is expected
    std::string error{};
  };
  const Case cases[] = {
      {.name = "ok.txt", .content = "h\xC3\xA9llo"},
      {.name = "latin1.txt", .error = "stream did not contain valid UTF-8"},
      {.name = "folder", .error = "Is a directory"},
      {.name = "fifo", .error = "not a regular file"},
      {.name = "missing", .error = "No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto got = read_utf8_file(dir.path() / c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(*got, c.content) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
  }
  // The bytes themselves are no concern of the plain read.
  EXPECT_EQ(read_regular_file(dir.path() / "latin1.txt").value_or(""), "h\xE9llo");
}

}  // namespace
}  // namespace vesk
