/*
 * Opens and reads regular files through POSIX calls, and reports each failure as a string instead
 * of throwing. RegularFile::open checks the path with stat, opens it read-only and non-blocking,
 * checks the open descriptor again with fstat, and records its size. The RegularFile owns the
 * descriptor until destruction or move-assignment. read_regular_file drains that descriptor in 64
 * KiB chunks, and read_utf8_file validates the result.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "base/unicode.h"

namespace vesk {

namespace {

// The errno value is turned into the generic category's message text, so callers see the system's
// wording.
std::unexpected<std::string> os_error(int error) {
  return std::unexpected(std::generic_category().message(error));
}

// None for a regular file, else why it is not one.
std::optional<std::unexpected<std::string>> not_regular(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  return std::nullopt;
}

}  // namespace

std::expected<RegularFile, std::string> RegularFile::open(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return os_error(EINVAL);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  if (auto refused = not_regular(st)) return std::move(*refused);

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return os_error(errno);
  // Wrapping the descriptor at once means each early return below closes it through the
  // destructor.
  RegularFile file(fd, 0);
  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (auto refused = not_regular(st)) return std::move(*refused);
  // A negative st_size becomes zero before the unsigned conversion.
  file.size_ = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
  return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this check, self-assignment would close the object's own descriptor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  auto file = RegularFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));

  std::string contents;
  // The size is a hint only: the file may grow or shrink while it is read.
  contents.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), 1 << 26)));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file->fd(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
  auto contents = read_regular_file(path);
  // Only a successful read is validated; open and read errors pass through unchanged.
  if (contents && !is_valid_utf8(*contents)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return contents;
}

}  // namespace vesk
