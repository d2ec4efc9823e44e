#pragma once

// The protocol state and the client handle: how handlers send notifications.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "lsp/async.h"
#include "lsp/jsonrpc.h"
#include "lsp/protocol.h"

namespace vesk::lsp {

enum class ProtocolState { NotInitialized, Initialized, ShutDown, Exited };

// Shared by the service and every copy of the client handle.
struct ClientLink {
  ClientLink(asio::any_io_executor ex, Event* writer_wakeup)
      : outgoing(std::move(ex), 1, writer_wakeup) {}

  std::atomic<ProtocolState> state{ProtocolState::NotInitialized};
  // Notifications on their way to the writer; capacity 1.
  Channel<std::string> outgoing;
};

// A copyable handle that puts notifications on the outgoing client queue.
class ClientHandle {
 public:
  explicit ClientHandle(std::shared_ptr<ClientLink> link) : link_(std::move(link)) {}

  // Queues the notification while the state is initialized or shut down and
  // drops it silently otherwise. Waits only while the queue is full; false
  // when the queue is closed.
  asio::awaitable<bool> send_notification(std::string_view method, const Json& params) const {
    const ProtocolState state = link_->state.load();
    if (state != ProtocolState::Initialized && state != ProtocolState::ShutDown) co_return true;
    std::string body = encode_notification(method, params);
    co_return co_await link_->outgoing.send(std::move(body));
  }

 private:
  std::shared_ptr<ClientLink> link_;
};

}  // namespace vesk::lsp
