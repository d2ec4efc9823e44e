#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/unicode.h"

namespace vesk {

namespace {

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

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path) {
  // Looked at before opening, since opening some devices already acts
  // (rewinds a tape, arms a watchdog), and again after, since the entry may
  // have been swapped in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return os_error(errno);
  if (auto refused = not_regular(st)) return std::move(*refused);

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return os_error(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  if (::fstat(fd, &st) != 0) return os_error(errno);
  if (auto refused = not_regular(st)) return std::move(*refused);

  std::string contents;
  if (st.st_size > 0) contents.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path) {
  auto contents = read_regular_file(path);
  if (contents && !is_valid_utf8(*contents)) {
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return contents;
}

}  // namespace vesk
