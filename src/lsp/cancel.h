#pragma once

namespace vesk::lsp {

// Marks a request as cancelled; `$/cancelRequest` and `exit` set it.
struct CancelToken {
  bool cancelled = false;
};

// Thrown where a cancelled request would resume after a wait; the service
// answers the request with "Canceled".
struct TaskCanceled {};

// Called right after each wait of a request's handler.
inline void resume_point(const CancelToken& token) {
  if (token.cancelled) throw TaskCanceled{};
}

}  // namespace vesk::lsp
