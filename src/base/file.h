#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace vesk {

// An open regular file and its size when it was opened; the descriptor is
// closed with the object.
class RegularFile {
 public:
  // Only regular files. The entry is looked at before it is opened, since
  // opening some devices already acts (rewinds a tape, arms a watchdog), and
  // again after, since it may have been swapped in between; opening never
  // blocks, so a FIFO in the file's place fails at once too. A name with a
  // NUL byte in it is refused: the system would open the file named by the
  // part before it. The reason is in the operating system's words, or "not
  // a regular file".
  static std::expected<RegularFile, std::string> open(const std::filesystem::path& path);

  // Takes `fd` over.
  RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The whole content of a regular file (opened as RegularFile::open does), or
// the reason it cannot be had: a FIFO, a device or a folder in its place gives
// an error at once instead of stalling or filling memory.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path);

// As read_regular_file, and the content must be valid UTF-8, else the error
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace vesk
