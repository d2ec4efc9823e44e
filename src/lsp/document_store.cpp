#include "lsp/document_store.h"

#include <random>

namespace vesk::lsp {

SeededHash::SeededHash() {
  std::random_device source;
  seed_ = (static_cast<std::uint64_t>(source()) << 32) ^ source();
}

std::size_t SeededHash::operator()(std::string_view text) const {
  // FNV-1a from a secret start, then a finaliser that spreads every bit.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed_;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

asio::awaitable<void> DocumentStore::put(const Uri& uri, std::string text) {
  auto guard = co_await lock_.write();
  texts_.insert_or_assign(uri.text(), std::move(text));
}

asio::awaitable<std::optional<std::string>> DocumentStore::get(const Uri& uri) {
  auto guard = co_await lock_.read();
  const auto it = texts_.find(uri.text());
  if (it == texts_.end()) co_return std::nullopt;
  co_return it->second;
}

asio::awaitable<void> DocumentStore::remove(const Uri& uri) {
  auto guard = co_await lock_.write();
  texts_.erase(uri.text());
}

}  // namespace vesk::lsp
