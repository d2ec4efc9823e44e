/*
 * Implements FileWindow's reads: at falls through to refill, which sizes each read by whether the
 * walk continues the window, and read loops pread, moving the known end in when a read comes up
 * short.
 */
#include "onnx/model_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "onnx/wire.h"

namespace vesk::onnx {

namespace {

// A refill after a jump: a page.
constexpr std::size_t kFirstRefill = 4096;

std::string os_text(int error) { return std::generic_category().message(error); }

}  // namespace

FileWindow::FileWindow(const RegularFile& file, std::size_t capacity)
    : fd_(file.fd()),
      end_(file.size()),
      capacity_(std::max(capacity, kMaxFieldHead)),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

std::string_view FileWindow::refill(std::uint64_t pos, std::size_t n) {
  const std::uint64_t window_end = window_pos_ + window_size_;
  // The walk runs on when pos lies inside the window or exactly at its end, after at least one
  // earlier refill.
  const bool runs_on = pos >= window_pos_ && pos <= window_end && refill_ > 0;
  // Running on doubles the last refill, up to the capacity: 4096, then 8192, 16384, and so on
  // until the capacity, e.g. 65536 with kReadWindow.
  refill_ = std::min(runs_on ? 2 * refill_ : kFirstRefill, capacity_);
  // Never less than the head asked for; capacity_ is at least kMaxFieldHead, so n still fits the
  // buffer.
  refill_ = std::max(refill_, n);
  window_pos_ = pos;
  window_size_ = read(buffer_.get(), static_cast<std::size_t>(std::min<std::uint64_t>(refill_, end_ - pos)), pos);
  return {buffer_.get(), std::min(n, window_size_)};
}

std::string FileWindow::bytes(std::uint64_t begin, std::uint64_t end) {
  end = std::min(end, end_);
  if (begin >= end) return {};
  // The range lies wholly in the window and is copied from the buffer without a read.
  if (begin >= window_pos_ && end <= window_pos_ + window_size_) {
    return std::string(buffer_.get() + (begin - window_pos_), static_cast<std::size_t>(end - begin));
  }
  std::string out(static_cast<std::size_t>(end - begin), '\0');
  out.resize(read(out.data(), out.size(), begin));
  return out;
}

std::size_t FileWindow::read(char* out, std::size_t n, std::uint64_t pos) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(pos + got));
    if (r < 0 && errno == EINTR) continue;
    // Only the first failure's text is kept.
    if (r < 0 && !error_) error_ = os_text(errno);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  // A short read becomes the new end, so later calls see the file as cut short there.
  if (got < n) end_ = pos + got;
  return got;
}

}  // namespace vesk::onnx
