/*
 * Keeps each open document's latest text, keyed by its URI text, behind a reader-writer lock:
 * lookups share it, while put and remove wait for exclusive access.
 */
#include "lsp/document_store.h"

namespace vesk::lsp {

asio::awaitable<void> DocumentStore::put(const Uri& uri, std::string text) {
  auto guard = co_await lock_.write();
  texts_.insert_or_assign(uri.text(), std::move(text));
}

asio::awaitable<std::optional<std::string>> DocumentStore::get(const Uri& uri) {
  auto guard = co_await lock_.read();
  const auto it = texts_.find(uri.text());
  if (it == texts_.end()) co_return std::nullopt;
  // Copies the text out, so it stays valid after the guard releases the lock.
  co_return it->second;
}

asio::awaitable<void> DocumentStore::remove(const Uri& uri) {
  auto guard = co_await lock_.write();
  texts_.erase(uri.text());
}

}  // namespace vesk::lsp
