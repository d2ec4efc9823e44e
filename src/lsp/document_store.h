#pragma once

// The open documents: whole texts by URI behind a reader-writer lock. Every
// operation holds the lock for one map operation and never across a wait.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/seeded_hash.h"
#include "lsp/async.h"
#include "lsp/uri.h"

namespace vesk::lsp {

class DocumentStore {
 public:
  explicit DocumentStore(asio::any_io_executor ex) : lock_(std::move(ex)) {}

  // Stores `text` as the whole document, replacing what was there.
  asio::awaitable<void> put(const Uri& uri, std::string text);

  // A copy of the stored text, if any (an empty text counts as stored).
  asio::awaitable<std::optional<std::string>> get(const Uri& uri);

  asio::awaitable<void> remove(const Uri& uri);

 private:
  RwLock lock_;
  // Keyed by the URI's normalised text.
  std::unordered_map<std::string, std::string, SeededHash> texts_;
};

}  // namespace vesk::lsp
