#pragma once

// The byte streams the service talks over: the console in the server, memory
// or pipes in tests.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

namespace vesk::lsp {

class Transport {
 public:
  virtual ~Transport() = default;

  // Reads at most `into.size()` bytes; 0 at the end of the input, an error
  // text when the read failed.
  virtual asio::awaitable<std::expected<std::size_t, std::string>> read(std::span<char> into) = 0;

  // Writes all of `bytes`; false when the output is gone.
  virtual asio::awaitable<bool> write(std::string bytes) = 0;
};

}  // namespace vesk::lsp
