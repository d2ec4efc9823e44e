/*
 * Runs the JSON-RPC service as three coroutines on one executor. The reader decodes framed
 * messages and routes each against a method table and the protocol state. The handler pool runs
 * the resulting tasks with a bounded number in flight, and the writer frames and writes responses
 * and server notifications. Protocol state and the outgoing notification queue are shared through
 * the ClientLink, and pending_ maps request ids to cancel tokens. Shutdown runs in one order: the
 * reader closes the task queue, then the pool waits for running tasks and closes the response
 * channel. The writer stops once that channel is drained.
 */
#include "lsp/service.h"

#include <array>
#include <exception>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include "base/overload.h"
#include "lsp/async.h"
#include "lsp/cancel.h"
#include "lsp/client.h"
#include "lsp/framing.h"
#include "lsp/jsonrpc.h"
#include "lsp/params.h"
#include "lsp/proofs.h"

namespace vesk::lsp {

namespace {

// Whether a method is sent with an id (Request) or without one (Notification); a message whose
// form differs from its method's kind is refused or dropped by the route functions.
enum class Kind { Request, Notification };

// The state rule that guards a method; see Service::route.
enum class Rule { Initialize, Shutdown, Exit, Cancel, Ordinary, Ignored };

using RequestHandler = std::function<asio::awaitable<std::expected<Json, RpcError>>(const CancelToken&)>;
using NotificationHandler = std::function<asio::awaitable<void>()>;

// Only the binder matching `kind` is set. The other stays empty and is never called, since each
// route function checks the kind before binding.
struct MethodEntry {
  Kind kind;
  Rule rule;
  // Decodes the parameters and binds them to the handler.
  std::function<std::expected<RequestHandler, RpcError>(const std::optional<Json>&)> bind_request;
  std::function<std::optional<NotificationHandler>(std::optional<Json>&&)> bind_notification;
};

// The standard methods in their order of registration, with their kind.
// `vesk/proofs` is registered after them.
constexpr std::array<std::pair<std::string_view, Kind>, 65> kStandardMethods{{
    {"initialize", Kind::Request},
    {"initialized", Kind::Notification},
    {"shutdown", Kind::Request},
    {"textDocument/didOpen", Kind::Notification},
    {"textDocument/didChange", Kind::Notification},
    {"textDocument/willSave", Kind::Notification},
    {"textDocument/willSaveWaitUntil", Kind::Request},
    {"textDocument/didSave", Kind::Notification},
    {"textDocument/didClose", Kind::Notification},
    {"textDocument/declaration", Kind::Request},
    {"textDocument/definition", Kind::Request},
    {"textDocument/typeDefinition", Kind::Request},
    {"textDocument/implementation", Kind::Request},
    {"textDocument/references", Kind::Request},
    {"textDocument/prepareCallHierarchy", Kind::Request},
    {"callHierarchy/incomingCalls", Kind::Request},
    {"callHierarchy/outgoingCalls", Kind::Request},
    {"textDocument/prepareTypeHierarchy", Kind::Request},
    {"typeHierarchy/supertypes", Kind::Request},
    {"typeHierarchy/subtypes", Kind::Request},
    {"textDocument/documentHighlight", Kind::Request},
    {"textDocument/documentLink", Kind::Request},
    {"documentLink/resolve", Kind::Request},
    {"textDocument/hover", Kind::Request},
    {"textDocument/codeLens", Kind::Request},
    {"codeLens/resolve", Kind::Request},
    {"textDocument/foldingRange", Kind::Request},
    {"textDocument/selectionRange", Kind::Request},
    {"textDocument/documentSymbol", Kind::Request},
    {"textDocument/semanticTokens/full", Kind::Request},
    {"textDocument/semanticTokens/full/delta", Kind::Request},
    {"textDocument/semanticTokens/range", Kind::Request},
    {"textDocument/inlineValue", Kind::Request},
    {"textDocument/inlayHint", Kind::Request},
    {"inlayHint/resolve", Kind::Request},
    {"textDocument/moniker", Kind::Request},
    {"textDocument/completion", Kind::Request},
    {"completionItem/resolve", Kind::Request},
    {"textDocument/diagnostic", Kind::Request},
    {"workspace/diagnostic", Kind::Request},
    {"textDocument/signatureHelp", Kind::Request},
    {"textDocument/codeAction", Kind::Request},
    {"codeAction/resolve", Kind::Request},
    {"textDocument/documentColor", Kind::Request},
    {"textDocument/colorPresentation", Kind::Request},
    {"textDocument/formatting", Kind::Request},
    {"textDocument/rangeFormatting", Kind::Request},
    {"textDocument/onTypeFormatting", Kind::Request},
    {"textDocument/rename", Kind::Request},
    {"textDocument/prepareRename", Kind::Request},
    {"textDocument/linkedEditingRange", Kind::Request},
    {"workspace/symbol", Kind::Request},
    {"workspaceSymbol/resolve", Kind::Request},
    {"workspace/didChangeConfiguration", Kind::Notification},
    {"workspace/didChangeWorkspaceFolders", Kind::Notification},
    {"workspace/willCreateFiles", Kind::Request},
    {"workspace/didCreateFiles", Kind::Notification},
    {"workspace/willRenameFiles", Kind::Request},
    {"workspace/didRenameFiles", Kind::Notification},
    {"workspace/willDeleteFiles", Kind::Request},
    {"workspace/didDeleteFiles", Kind::Notification},
    {"workspace/didChangeWatchedFiles", Kind::Notification},
    {"workspace/executeCommand", Kind::Request},
    {"$/cancelRequest", Kind::Notification},
    {"exit", Kind::Notification},
}};

// Binds a notification handler to decoded parameters; undecodable ones drop
// the notification.
template <class Params, class Decode, class Handler>
std::function<std::optional<NotificationHandler>(std::optional<Json>&&)> notification(
    std::shared_ptr<ServerBackend> server, Decode decode, Handler handler) {
  // A decode failure yields no handler, and route_notification then drops the message without any
  // reply.
  return [server, decode, handler](std::optional<Json>&& raw) -> std::optional<NotificationHandler> {
    std::expected<Params, std::string> params = decode(std::move(raw));
    if (!params) return std::nullopt;
    // Called once: the parameters (the document text) move into the handler.
    return NotificationHandler(
        [server, handler, p = std::move(*params)]() mutable { return handler(*server, std::move(p)); });
  };
}

// Adapts the handler's plain result to the expected form a RequestHandler returns; these adapters
// never produce an error value themselves.
asio::awaitable<std::expected<Json, RpcError>> answer_initialize(std::shared_ptr<ServerBackend> server,
                                                                InitializeParams params) {
  co_return co_await initialize(*server, params);
}

asio::awaitable<std::expected<Json, RpcError>> answer_shutdown(std::shared_ptr<ServerBackend> server) {
  co_return co_await shutdown(*server);
}

// The token is passed on to handle_proofs, and whatever result it returns is serialised as the
// answer.
asio::awaitable<std::expected<Json, RpcError>> answer_proofs(std::shared_ptr<ServerBackend> server,
                                                            ProofsParams params, const CancelToken& cancel) {
  const ProofsResult result = co_await handle_proofs(*server, std::move(params), cancel);
  co_return serialize_proofs_result(result);
}

asio::awaitable<std::expected<Json, RpcError>> answer_method_not_found() {
  co_return std::unexpected(RpcError::method_not_found());
}

asio::awaitable<void> ignore() { co_return; }

// The map's keys are views of string literals with static storage, so they stay valid for the
// table's whole life. Every listed request starts out answering method-not-found and every listed
// notification starts out ignored. The entries below then override the methods the server
// implements.
std::unordered_map<std::string_view, MethodEntry> make_method_table(std::shared_ptr<ServerBackend> server) {
  std::unordered_map<std::string_view, MethodEntry> table;
  for (const auto& [name, kind] : kStandardMethods) {
    MethodEntry entry{kind, Rule::Ordinary, {}, {}};
    if (kind == Kind::Request) {
      entry.bind_request = [](const std::optional<Json>&) -> std::expected<RequestHandler, RpcError> {
        return RequestHandler([](const CancelToken&) { return answer_method_not_found(); });
      };
    } else {
      entry.rule = Rule::Ignored;
      entry.bind_notification = [](std::optional<Json>&&) -> std::optional<NotificationHandler> {
        return NotificationHandler(ignore);
      };
    }
    table.emplace(name, std::move(entry));
  }

  // table.at throws for a name absent from kStandardMethods, so each method overridden here must
  // be listed there.
  MethodEntry& init = table.at("initialize");
  init.rule = Rule::Initialize;
  init.bind_request = [server](const std::optional<Json>& raw) -> std::expected<RequestHandler, RpcError> {
    auto params = decode_initialize_params(raw);
    // Undecodable initialize parameters are answered with invalid-params carrying the decoder's
    // message.
    if (!params) return std::unexpected(RpcError::invalid_params(std::move(params.error())));
    return RequestHandler([server, p = *params](const CancelToken&) { return answer_initialize(server, p); });
  };

  MethodEntry& down = table.at("shutdown");
  down.rule = Rule::Shutdown;
  down.bind_request = [server](const std::optional<Json>&) -> std::expected<RequestHandler, RpcError> {
    return RequestHandler([server](const CancelToken&) { return answer_shutdown(server); });
  };

  table.at("exit").rule = Rule::Exit;
  table.at("$/cancelRequest").rule = Rule::Cancel;

  MethodEntry& ready = table.at("initialized");
  // Ordinary, so initialized runs only once the protocol state is Initialized.
  ready.rule = Rule::Ordinary;
  ready.bind_notification = [server](std::optional<Json>&&) -> std::optional<NotificationHandler> {
    // The parameters carry nothing and are not read.
    return NotificationHandler([server]() { return initialized(*server); });
  };

  MethodEntry& open = table.at("textDocument/didOpen");
  open.rule = Rule::Ordinary;
  open.bind_notification = notification<DidOpenTextDocumentParams>(
      server, decode_did_open_params,
      [](ServerBackend& s, DidOpenTextDocumentParams p) { return did_open(s, std::move(p)); });

  MethodEntry& change = table.at("textDocument/didChange");
  change.rule = Rule::Ordinary;
  change.bind_notification = notification<DidChangeTextDocumentParams>(
      server, decode_did_change_params,
      [](ServerBackend& s, DidChangeTextDocumentParams p) { return did_change(s, std::move(p)); });

  MethodEntry& close = table.at("textDocument/didClose");
  close.rule = Rule::Ordinary;
  close.bind_notification = notification<DidCloseTextDocumentParams>(
      server, decode_did_close_params,
      [](ServerBackend& s, DidCloseTextDocumentParams p) { return did_close(s, std::move(p)); });

  // Registered last and with no notification binder; its parameter parser already yields the
  // RpcError to answer with.
  table.emplace("vesk/proofs",
                MethodEntry{Kind::Request, Rule::Ordinary,
                            [server](const std::optional<Json>& raw) -> std::expected<RequestHandler, RpcError> {
                              auto params = parse_proofs_params(raw);
                              if (!params) return std::unexpected(std::move(params.error()));
                              return RequestHandler([server, p = std::move(*params)](const CancelToken& cancel) {
                                return answer_proofs(server, p, cancel);
                              });
                            },
                            {}});
  return table;
}

class Service {
 public:
  // Members are initialised in declaration order, which this list follows. writer_wakeup_ must
  // exist before link_ and responses_ take its address, link_ before the backend's client handle,
  // and server_ before the method table captures it.
  Service(asio::any_io_executor ex, Transport& transport, AnalyzeFn analyze, ServiceLimits limits)
      : ex_(ex),
        transport_(transport),
        limits_(limits),
        writer_wakeup_(ex),
        link_(std::make_shared<ClientLink>(ex, &writer_wakeup_)),
        server_(new_server_backend(ClientHandle(link_), ex, std::move(analyze))),
        methods_(make_method_table(server_)),
        queue_(ex, limits.handler_queue),
        responses_(ex, 0, &writer_wakeup_) {}

  asio::awaitable<void> run() {
    // Counts the reader, the handler pool and the writer. run returns only after all three have
    // finished, whatever ended them, because `done` discards the exception. The by-reference
    // captures hold because this frame waits for all three.
    std::size_t running = 3;
    Event finished(ex_);
    auto done = [&](std::exception_ptr) {
      --running;
      finished.notify();
    };
    asio::co_spawn(ex_, reader(), done);
    asio::co_spawn(ex_, handler_pool(), done);
    asio::co_spawn(ex_, writer(), done);
    while (running > 0) co_await finished.wait();
  }

 private:
  using Task = asio::awaitable<void>;

  ProtocolState state() const { return link_->state.load(); }

  asio::awaitable<void> reader() {
    FrameReader frames(transport_);
    while (true) {
      std::optional<std::string> failure_response;
      try {
        // next() gives an error for a malformed frame, an empty value at end of input, or else the
        // frame's body.
        auto frame = co_await frames.next();
        if (!frame) {
          // A frame that cannot be read is answered with a parse error under a null id, and
          // reading ends.
          failure_response = encode_error(Json(nullptr), RpcError::parse_error());
        } else if (!*frame) {
          break;
        } else {
          auto message = decode_message(**frame);
          // A body that does not decode as a message is answered with the decoder's error under a
          // null id, and reading ends. Responses from the client are read and then dropped.
          if (!message) {
            failure_response = encode_error(Json(nullptr), message.error());
          } else if (!std::holds_alternative<ClientResponse>(*message)) {
            // The state is judged now, when the message is read.
            if (state() == ProtocolState::Exited) break;
            // Waiting on send holds the reader until the queue accepts the task; a false result
            // from send ends reading.
            std::optional<Task> task = route(std::move(*message));
            if (task && !co_await queue_.send(std::move(*task))) break;
          }
        }
      } catch (const std::exception&) {
        // Out of memory while reading or decoding: as a failed read.
        failure_response = encode_error(Json(nullptr), RpcError::parse_error());
      }
      // The failure reply goes straight to the response channel, not through the handler queue.
      if (failure_response) {
        co_await responses_.send(std::move(*failure_response));
        break;
      }
    }
    // The end sequence: no more messages are read, queued handlers still run,
    // and no further notification is written.
    queue_.close();
    // Closing the queue lets handler_pool finish once its running tasks end; clearing outgoing
    // drops notifications not yet written.
    link_->outgoing.close_and_clear();
  }

  // Decides what a message leads to, at the moment it is read: a task for the
  // handler queue, or nothing when the message is dropped or handled here.
  std::optional<Task> route(Message message) {
    return std::visit(
        Overload{
            [&](Request& r) -> std::optional<Task> { return route_request(std::move(r)); },
            [&](Notification& n) -> std::optional<Task> { return route_notification(std::move(n)); },
            [&](ClientResponse&) -> std::optional<Task> { return std::nullopt; },
        },
        message);
  }

  // Unknown "$/" requests are dropped without a reply. Any other unknown request answers
  // method-not-found, with the method name as data.
  std::optional<Task> route_request(Request request) {
    const auto found = methods_.find(request.method);
    if (found == methods_.end()) {
      if (request.method.starts_with("$/")) return std::nullopt;
      RpcError error = RpcError::method_not_found();
      error.data = request.method;
      return respond(request.id, std::move(error));
    }
    const MethodEntry& entry = found->second;
    const ProtocolState now = state();
    // A notification method sent with an id: the method's state rule comes
    // first, and only where it would run the handler is the message refused.
    if (entry.kind != Kind::Request) {
      switch (entry.rule) {
        // exit sent with an id still exits, with no reply.
        case Rule::Exit:
          exit_service();
          return std::nullopt;
        case Rule::Ordinary:
        case Rule::Ignored:
          // Outside the Initialized state these are dropped silently, as their notification form
          // would be; inside it, the id earns invalid-request.
          if (now != ProtocolState::Initialized) return std::nullopt;
          break;
        case Rule::Cancel:
        case Rule::Initialize:
        case Rule::Shutdown:
          break;
      }
      return respond(request.id, RpcError::invalid_request());
    }

    // As a request, initialize runs only in NotInitialized. Shutdown and ordinary requests answer
    // server-not-initialized before initialize succeeds, and invalid-request after shutdown or
    // exit. The remaining rules always refuse.
    switch (entry.rule) {
      case Rule::Initialize:
        if (now != ProtocolState::NotInitialized) return respond(request.id, RpcError::invalid_request());
        break;
      case Rule::Shutdown:
        if (now == ProtocolState::NotInitialized) {
          return respond(request.id, RpcError::server_not_initialized());
        }
        if (now != ProtocolState::Initialized) return respond(request.id, RpcError::invalid_request());
        break;
      case Rule::Ordinary:
        if (now == ProtocolState::NotInitialized) {
          return respond(request.id, RpcError::server_not_initialized());
        }
        if (now != ProtocolState::Initialized) return respond(request.id, RpcError::invalid_request());
        break;
      case Rule::Exit:
      case Rule::Cancel:
      case Rule::Ignored:
        return respond(request.id, RpcError::invalid_request());
    }

    // Shut down at once, before the handler runs: later messages see it.
    if (entry.rule == Rule::Shutdown) link_->state.store(ProtocolState::ShutDown);

    // Binding decodes the parameters; a decode error is answered with the binder's error before
    // any id bookkeeping.
    std::expected<RequestHandler, RpcError> handler = entry.bind_request(request.params);
    if (!handler) return respond(request.id, std::move(handler.error()));

    std::string key = id_key(request.id);
    // Example: while request id 7 is pending, a second request with id 7 is answered
    // invalid-request under that id, and the first keeps running.
    if (pending_.contains(key)) return respond(request.id, RpcError::invalid_request());
    auto token = std::make_shared<CancelToken>();
    // Only ordinary requests can be cancelled; initialize and shutdown always run.
    if (entry.rule == Rule::Ordinary) pending_.emplace(key, token);
    return run_request(std::move(request.id), std::move(key), std::move(token), std::move(*handler),
                       entry.rule == Rule::Initialize);
  }

  // Unknown notifications, "$/" ones among them, are dropped without a reply.
  std::optional<Task> route_notification(Notification notification) {
    const auto found = methods_.find(notification.method);
    if (found == methods_.end()) return std::nullopt;
    const MethodEntry& entry = found->second;
    const ProtocolState now = state();
    // A request method without an id: its handler does not run, but the
    // method's state rule applies as to the request.
    if (entry.kind != Kind::Notification) {
      // shutdown sent without an id still moves an Initialized server to ShutDown, so later
      // requests are refused.
      if (entry.rule == Rule::Shutdown && now == ProtocolState::Initialized) {
        link_->state.store(ProtocolState::ShutDown);
      }
      return std::nullopt;
    }

    switch (entry.rule) {
      case Rule::Exit:
        exit_service();
        return std::nullopt;
      case Rule::Cancel:
        // A cancel for an unknown or finished id, or with undecodable parameters, does nothing. A
        // known token is only flagged; run_request and the handler read the flag.
        if (auto params = decode_cancel_params(notification.params)) {
          const auto it = pending_.find(id_key(params->id));
          if (it != pending_.end()) it->second->cancelled = true;
        }
        return std::nullopt;
      case Rule::Ignored:
        return std::nullopt;
      case Rule::Ordinary:
        // Ordinary notifications, initialized among them, run only in the Initialized state.
        // run_request sets that state when initialize completes successfully, so a notification
        // read before then is judged against NotInitialized and dropped.
        if (now != ProtocolState::Initialized) return std::nullopt;
        break;
      case Rule::Initialize:
      case Rule::Shutdown:
        return std::nullopt;
    }
    std::optional<NotificationHandler> handler = entry.bind_notification(std::move(notification.params));
    if (!handler) return std::nullopt;
    return run_notification(std::move(*handler));
  }

  // Flags every pending request cancelled and closes the notification queue; because the state is
  // now Exited, the reader stops at the next message it reads.
  void exit_service() {
    link_->state.store(ProtocolState::Exited);
    for (auto& [key, token] : pending_) token->cancelled = true;
    link_->outgoing.close_and_clear();
  }

  // The error reply is itself a task, so it waits in the handler queue like any handler.
  Task respond(Json id, RpcError error) { return send_response(encode_error(id, error)); }

  Task send_response(std::string body) { co_await responses_.send(std::move(body)); }

  Task run_request(Json id, std::string key, std::shared_ptr<CancelToken> token, RequestHandler handler,
                   bool is_initialize) {
    // Starts as the cancellation error, which stands when the token was flagged before the handler
    // began.
    std::expected<Json, RpcError> result = std::unexpected(RpcError::canceled());
    // A request cancelled while it waited in the queue never runs.
    if (!token->cancelled) {
      try {
        result = co_await handler(*token);
      } catch (const TaskCanceled&) {
        result = std::unexpected(RpcError::canceled());
      } catch (const std::exception&) {
        result = std::unexpected(RpcError::internal_error());
      }
    }
    // Erases only an entry holding this very token, leaving any other entry under the same key
    // untouched.
    const auto it = pending_.find(key);
    if (it != pending_.end() && it->second == token) pending_.erase(it);
    if (is_initialize && result) {
      // Compare-exchange moves the state to Initialized only from NotInitialized, so an exit that
      // arrived while initialize ran is not undone.
      ProtocolState expected = ProtocolState::NotInitialized;
      link_->state.compare_exchange_strong(expected, ProtocolState::Initialized);
    }
    // Built before the co_await: g++ 12 miscompiles a conditional operator
    // inside a co_await operand.
    std::string body;
    if (result) {
      body = encode_result(id, *result);
    } else {
      body = encode_error(id, result.error());
    }
    co_await responses_.send(std::move(body));
  }

  Task run_notification(NotificationHandler handler) {
    try {
      co_await handler();
    } catch (const std::exception&) {
      // A handler that failed outside the analysis (out of memory, say) has
      // nothing to answer; the service goes on.
    }
  }

  // Up to handlers_in_flight tasks run at once. The completion lambda captures in_flight and
  // slot_free by reference, which holds because the pool waits below for every spawned task before
  // returning.
  asio::awaitable<void> handler_pool() {
    std::size_t in_flight = 0;
    Event slot_free(ex_);
    while (true) {
      while (in_flight >= limits_.handlers_in_flight) co_await slot_free.wait();
      std::optional<Task> task = co_await queue_.receive();
      // An empty receive ends intake of new tasks.
      if (!task) break;
      ++in_flight;
      asio::co_spawn(ex_, std::move(*task), [&](std::exception_ptr) {
        --in_flight;
        slot_free.notify();
      });
    }
    while (in_flight > 0) co_await slot_free.wait();
    // Closed only after every task has finished, so each response a task sends reaches the channel
    // before the writer can find it drained.
    responses_.close();
  }

  asio::awaitable<void> writer() {
    bool output_open = true;
    while (true) {
      // On each turn responses are taken before server notifications.
      std::optional<std::string> body = responses_.try_receive();
      if (!body) body = link_->outgoing.try_receive();
      if (body) {
        // After a failed write nothing more is written, but messages are
        // still taken so no handler waits on the writer for ever.
        if (output_open) {
          try {
            std::string framed = frame_message(*body);
            output_open = co_await transport_.write(std::move(framed));
          } catch (const std::exception&) {
            output_open = false;
          }
        }
        continue;
      }
      // Reached only when both sources were empty this turn. The loop ends once the response
      // channel is drained; otherwise it waits for a wakeup, which either channel can give.
      if (responses_.drained()) break;
      co_await writer_wakeup_.wait();
    }
  }

  asio::any_io_executor ex_;
  Transport& transport_;
  ServiceLimits limits_;
  Event writer_wakeup_;
  std::shared_ptr<ClientLink> link_;
  std::shared_ptr<ServerBackend> server_;
  std::unordered_map<std::string_view, MethodEntry> methods_;
  // Cancel tokens of ordinary requests not yet answered, keyed by id_key of their request id.
  std::unordered_map<std::string, std::shared_ptr<CancelToken>> pending_;
  Channel<Task> queue_;
  Channel<std::string> responses_;
};

}  // namespace

// The Service lives in this coroutine's frame, which stays alive until run returns, so the three
// loops can refer to it.
asio::awaitable<void> serve(Transport& transport, AnalyzeFn analyze, ServiceLimits limits) {
  Service service(co_await asio::this_coro::executor, transport, std::move(analyze), limits);
  co_await service.run();
}

}  // namespace vesk::lsp
