/*
 * Carries a plugin's requests into the environment of the call being encoded: fresh constants,
 * assumptions and proofs go to env_, and encode_int and encode_bool reenter the verifier's own
 * encoders with the same environment and registry. Errors cross the boundary through
 * to_plugin_error one way and sentinel_error the other.
 */
#include "verify/host.h"

#include <algorithm>
#include <utility>

#include "verify/encode.h"
#include "verify/solver.h"

namespace vesk::verify {

z3::context& VerifierHost::context() { return verifier_.ctx; }

nexus::NexusRegistry& VerifierHost::state_map() { return registry_; }

z3::expr VerifierHost::fresh_int(std::string_view prefix) { return fresh_int_const(env_, prefix); }

void VerifierHost::assume(z3::expr fact) { env_.assumptions.push_back(std::move(fact)); }

std::optional<nexus::PluginError> VerifierHost::prove(z3::expr negated_goal, Span span,
                                                      std::string_view message) {
  auto error = prove_obligation(verifier_.ctx, env_, negated_goal, span, message);
  if (!error) return std::nullopt;
  return to_plugin_error(std::move(*error));
}

std::uint64_t VerifierHost::body() { return env_.body; }

std::expected<z3::expr, nexus::PluginError> VerifierHost::encode_int(const parse::Expr& e) {
  auto at = std::find(run_first_.begin(), run_first_.end(), &e);
  // The first request for any listed argument encodes all of them in written order and caches the
  // terms or the first error in ran_. With arguments written a, b and b asked first, a is encoded,
  // then b, and b's term returned; a later request for a reuses the cache.
  if (at != run_first_.end()) {
    if (!ran_) {
      std::vector<z3::expr> terms;
      for (const parse::Expr* arg : run_first_) {
        auto term = encode_int_expr(verifier_, *arg, env_, registry_);
        if (!term) {
          ran_ = std::unexpected(to_plugin_error(std::move(term.error())));
          break;
        }
        terms.push_back(std::move(*term));
      }
      if (!ran_) ran_ = std::move(terms);
    }
    if (!*ran_) return std::unexpected(ran_->error());
    return (**ran_)[static_cast<std::size_t>(at - run_first_.begin())];
  }
  // Arguments outside run_first are encoded afresh on each request.
  auto term = encode_int_expr(verifier_, e, env_, registry_);
  if (!term) return std::unexpected(to_plugin_error(std::move(term.error())));
  return std::move(*term);
}

std::expected<z3::expr, nexus::PluginError> VerifierHost::encode_bool(const parse::Expr& e) {
  auto term = encode_bool_expr(verifier_, e, env_, registry_);
  if (!term) return std::unexpected(to_plugin_error(std::move(term.error())));
  return std::move(*term);
}

nexus::PluginError to_plugin_error(VerifyError error) {
  nexus::PluginError out;
  out.message = std::move(error.message);
  if (error.counterexample) out.notes = std::move(error.counterexample->notes);
  out.model = std::move(error.model_text);
  out.source = "vesk-core";
  out.span = error.span;
  return out;
}

VerifyError sentinel_error(nexus::PluginError error) {
  VerifyError out;
  out.message = "Duredavi Alert: " + error.source + ": " + error.message;
  // The model goes both into model_text and into the counterexample, whose middle field is left
  // empty.
  out.model_text = error.model;
  out.counterexample = Counterexample{std::move(error.model), {}, std::move(error.notes)};
  out.span = error.span;
  return out;
}

}  // namespace vesk::verify
