#pragma once

// The protocol service: reads framed messages, routes them by method under
// the protocol's state rules, runs the handlers (at most 4 at a time, up to
// 100 waiting), and writes responses and notifications as they come.

#include <cstddef>

#include <asio/awaitable.hpp>

#include "lsp/server.h"
#include "lsp/transport.h"

namespace vesk::lsp {

struct ServiceLimits {
  std::size_t handlers_in_flight = 4;
  std::size_t handler_queue = 100;
};

// Serves `transport` until the input ends, a message cannot be decoded, or a
// message arrives after `exit`; then lets queued and running handlers finish
// and returns once their responses are written.
asio::awaitable<void> serve(Transport& transport, AnalyzeFn analyze, ServiceLimits limits = {});

}  // namespace vesk::lsp
