#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vesk::onnx {

// A regular file mapped read-only for as long as the object lives. Opening
// never blocks and never reads the content: a FIFO, a device, a socket or a
// folder in the file's place fails at once, and pages are read only when the
// bytes are looked at.
class MappedFile {
 public:
  // The mapping, or the reason in the operating system's words.
  static std::expected<MappedFile, std::string> open(const std::filesystem::path& path);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // The whole file; empty for an empty file, which is not mapped.
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vesk::onnx
