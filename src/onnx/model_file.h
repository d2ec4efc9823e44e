#pragma once

// The model file as the reader walks it: read with positioned reads, never
// mapped. Another process may truncate the file while it is walked (an
// exporter rewriting it in place); a read then just comes up short, where a
// touch of a mapped page past the new end would kill the process.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/file.h"
#include "onnx/onnx.h"

namespace vesk::onnx {

// Reads a RegularFile at the positions asked for, through one buffer that
// holds the last bytes read; what lies between is never read. A refill reads
// little after a jump (the head of the next field is all that is sure to be
// wanted) and more each time the walk runs on past the buffer's end, up to
// the capacity, as it does through a run of small fields. The data ends
// at the file's size when opened, or earlier where a read came up short (the
// file shrank) or failed: from there on the file reads as cut short.
class FileWindow {
 public:
  // A capacity below kMaxFieldHead is raised to it.
  FileWindow(const RegularFile& file, std::size_t capacity);

  // Where the data ends, as far as is known.
  std::uint64_t size() const { return end_; }

  // The `n` bytes at `pos` (n at most kMaxFieldHead), fewer where the data
  // ends. The view holds until the next call. Inline, as a run of small
  // fields asks for one head after another and nearly all are in the window.
  std::string_view at(std::uint64_t pos, std::size_t n) {
    if (pos >= end_ || n == 0) return {};
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - pos));
    if (pos >= window_pos_ && pos + n <= window_pos_ + window_size_) return {buffer_.get() + (pos - window_pos_), n};
    return refill(pos, n);
  }

  // The bytes from `begin` to `end`, fewer where the data ends.
  std::string bytes(std::uint64_t begin, std::uint64_t end);

  // The operating system's text for the first read that failed.
  const std::optional<std::string>& error() const { return error_; }

 private:
  // `at` for bytes that are not all in the window.
  std::string_view refill(std::uint64_t pos, std::size_t n);
  std::size_t read(char* out, std::size_t n, std::uint64_t pos);

  int fd_;
  std::uint64_t end_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t window_pos_ = 0;
  std::size_t window_size_ = 0;
  std::size_t refill_ = 0;  // how much the last refill asked for
  std::optional<std::string> error_;
};

// How much one refill of the window reads at most.
inline constexpr std::size_t kReadWindow = 64 * 1024;

// load_model_contract on a file already open, through a window of the given
// capacity. A file that shrinks meanwhile reads as one cut short where the
// reads found its end; a read that fails gives the operating system's text.
std::expected<OnnxShapes, std::string> read_model_contract(const RegularFile& file,
                                                           std::size_t window = kReadWindow);

}  // namespace vesk::onnx
