/*
 * Checks two plugin calls, ai.load_model and ai.infer, with the Z3 context of a nexus host.
 * load_model reads an ONNX model's fixed input and output shapes from a literal path and creates a
 * fresh integer constant for the model. It then assumes model_in_dim and model_out_dim of that
 * constant equal each dimension, and records the shapes in AiState under the constant's term key.
 * infer finds that contract through its model argument, proves each input tensor dimension equals
 * the model's, and reports success as an alert. It returns a fresh tensor constant tied to the
 * model's output dimensions, so infer only accepts a model made by load_model in the same host
 * state.
 */
#include "plugin-ai/ai.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "nexus/numeral.h"
#include "onnx/onnx.h"

namespace vesk::ai {

namespace {

using nexus::NexusHost;
using nexus::numeral;
using nexus::PluginCall;
using nexus::PluginError;
using nexus::PluginOutcome;

// This is the largest unsigned 32-bit value, 4294967295, used as the upper bound for model and
// tensor constants.
constexpr std::uint64_t kU32Max = 0xffffffffULL;

PluginError own_error(std::string message, Span span) {
  // Every error from this file carries the plugin's name as its source.
  return nexus::plugin_error(ai_plugin_name(), std::move(message), span);
}

z3::func_decl int_function(z3::context& ctx, const char* name) {
  // The functions are declared by name and signature at each call. That is how load_model and
  // infer refer to the same model_in_dim, model_out_dim and tensor_dim in one Z3 context.
  return z3::function(name, ctx.int_sort(), ctx.int_sort(), ctx.int_sort());
}

// f(a, i) for one of the (Int, Int) -> Int functions.
z3::expr apply(const z3::func_decl& f, const z3::expr& a, std::uint64_t index) {
  z3::expr applied = f(a, numeral(a.ctx(), index));
  // The result is checked to be an Int term before being used in an integer equality.
  if (!applied.is_int()) vesk::panic("int");
  return applied;
}

z3::expr int_equal(const z3::expr& a, const z3::expr& b) {
  if (!a.is_int() || !b.is_int()) vesk::panic("int");
  return a == b;
}

void assume_u32(NexusHost& host, const z3::expr& c) {
  // Together the two assumptions confine the constant to the range 0 to 4294967295.
  host.assume(c >= numeral(host.context(), 0));
  host.assume(c <= numeral(host.context(), kU32Max));
}

// The dimensions as unsigned sizes, or an error at the call's first argument
// (the model path) for the first one that is unknown (0 or less) or symbolic.
std::expected<std::vector<std::uint64_t>, PluginError> contract_dims(
    const std::vector<onnx::OnnxDim>& dims, const PluginCall& call) {
  // The lambda falls back to the whole call's span when there are no arguments, and it is
  // evaluated only when an error is built.
  const auto path_span = [&] { return call.args.empty() ? call.span : call.args[0]->span(); };
  std::vector<std::uint64_t> out;
  out.reserve(dims.size());
  for (const onnx::OnnxDim& dim : dims) {
    // For example, dims 1, 3, 224, 224 pass through unchanged. A symbolic dim, or a value of 0 or
    // -1, fails at the first such dim.
    if (std::holds_alternative<onnx::DimParam>(dim)) {
      return std::unexpected(own_error(
          "symbolic ONNX dims are not supported yet (please export a fixed-shape model)", path_span()));
    }
    const std::int64_t value = std::get<onnx::DimValue>(dim).value;
    if (value <= 0) {
      return std::unexpected(own_error(
          "dynamic/unknown ONNX dims are not supported yet (please export a fixed-shape model)",
          path_span()));
    }
    out.push_back(static_cast<std::uint64_t>(value));
  }
  return out;
}

// Puts the contract under `key`, replacing an earlier one.
void insert_model_contract(AiState& state, nexus::TermKey key, ModelContract contract) {
  // Loading a model whose constant has the same term key as an existing contract replaces that
  // contract.
  state.contracts.insert_or_assign(std::move(key), std::move(contract));
}

// A relative path is taken from the process's working directory, not from
// the document's folder.
std::filesystem::path resolve_model_path(const std::string& literal) {
  // For example, "models/m.onnx" becomes the working directory joined with "models/m.onnx". If the
  // working directory cannot be read, the relative path is returned as it is.
  std::filesystem::path path(literal);
  if (path.is_absolute()) return path;
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return path;
  return cwd / path;
}

PluginOutcome load_model(const PluginCall& call, NexusHost& host) {
  if (call.args.size() != 1) {
    return own_error("ai.load_model expects 1 arg (string literal path)", call.span);
  }
  const parse::Expr& arg = *call.args[0];
  // Only a literal string is accepted, because the file is read while checking and cannot come
  // from a computed value.
  const auto* literal = std::get_if<parse::StrLit>(&arg.node);
  if (literal == nullptr) return own_error("ai.load_model path must be a string literal", arg.span());

  auto shapes = onnx::load_model_contract(resolve_model_path(literal->value));
  if (!shapes) {
    return own_error("failed to read ONNX model contract from '" + literal->value +
                         "': " + shapes.error(),
                     arg.span());
  }
  auto inputs = contract_dims(shapes->inputs, call);
  if (!inputs) return std::move(inputs.error());
  auto outputs = contract_dims(shapes->outputs, call);
  if (!outputs) return std::move(outputs.error());
  // Counted only once both shapes are acceptable, so the limit never hides
  // what is wrong with a dimension.
  if (inputs->size() > kMaxContractDims || outputs->size() > kMaxContractDims) {
    return own_error("ONNX shapes of more than " + std::to_string(kMaxContractDims) +
                         " dims are not supported",
                     arg.span());
  }

  z3::context& ctx = host.context();
  z3::expr model = host.fresh_int("model");
  // The dimension facts are assumed only after both shapes and the dimension count have passed, so
  // a rejected model adds no facts.
  assume_u32(host, model);
  const z3::func_decl in_dim = int_function(ctx, "model_in_dim");
  for (std::size_t i = 0; i < inputs->size(); ++i) {
    host.assume(int_equal(apply(in_dim, model, i), numeral(ctx, (*inputs)[i])));
  }
  const z3::func_decl out_dim = int_function(ctx, "model_out_dim");
  for (std::size_t j = 0; j < outputs->size(); ++j) {
    host.assume(int_equal(apply(out_dim, model, j), numeral(ctx, (*outputs)[j])));
  }

  // get_or_insert creates the AiState on the first load. The contract is keyed by the fresh
  // constant, which infer later looks up.
  insert_model_contract(host.state_map().get_or_insert<AiState>(), *nexus::term_key(host, model),
                        ModelContract{std::move(*inputs), std::move(*outputs)});
  return model;
}

PluginOutcome infer(const PluginCall& call, NexusHost& host) {
  auto args = nexus::encode_int_args(host, call, 2,
                                     own_error("ai.infer expects 2 args (model, input)", call.span));
  // A wrong argument count or a non-integer argument ends the call with the error built above.
  if (!args) return std::move(args.error());
  const z3::expr& model = (*args)[0];
  const z3::expr& input = (*args)[1];

  // A model is the constant ai.load_model made: any other term has no
  // contract, and is not printed (a term's text grows with the term).
  const ModelContract* contract = nullptr;
  // A missing key and a missing AiState both leave contract null and lead to the error below.
  const std::optional<nexus::TermKey> key = nexus::term_key(host, model);
  if (const AiState* state = host.state_map().get<AiState>(); state != nullptr && key) {
    const auto found = state->contracts.find(*key);
    if (found != state->contracts.end()) contract = &found->second;
  }
  if (contract == nullptr) {
    return own_error("model contract is unknown; bind ai.load_model(...) to a val before calling infer",
                     call.args[0]->span());
  }
  // Counts only: the dimensions themselves are facts since the model was loaded.
  const std::size_t n = contract->inputs.size();
  const std::size_t outputs = contract->outputs.size();

  z3::context& ctx = host.context();
  const z3::func_decl tensor_dim = int_function(ctx, "tensor_dim");
  const z3::func_decl in_dim = int_function(ctx, "model_in_dim");
  std::string smt;
  // For each dimension i, the negation of tensor_dim(input, i) == model_in_dim(model, i) goes to
  // host.prove, and a returned failure ends the call. Each proved equality is then assumed, and
  // the equalities are joined as "eq0 AND eq1 ..." for the alert.
  for (std::size_t i = 0; i < n; ++i) {
    z3::expr eq = int_equal(apply(tensor_dim, input, i), apply(in_dim, model, i));
    if (i > 0) smt += " AND ";
    smt += eq.to_string();
    if (auto failed = host.prove(!eq, call.args[1]->span(),
                                 "Inference Error: input tensor shape does not match model contract")) {
      return std::move(*failed);
    }
    host.assume(eq);
  }
  // A model with no input dims proves nothing, so no alert is pushed.
  if (n >= 1) {
    host.state_map().push_alert(nexus::NexusAlert{
        .mask = std::nullopt,
        .range = std::nullopt,
        .plugin = ai_plugin_name(),
        .message = "Verified by Vesk-AI Plugin: input tensor shape matches model contract (" +
                   std::to_string(n) + " dims).",
        .smt = std::move(smt),
        .notes = {},
        .kind = "verified",
        .span = call.span,
    });
  }

  z3::expr tensor = host.fresh_int("tensor");
  // The result is a new constant with the same 32-bit bounds as a loaded model. Its dims are fixed
  // only through model_out_dim, which load_model has already pinned to numbers.
  assume_u32(host, tensor);
  if (outputs >= 1) {
    const z3::func_decl out_dim = int_function(ctx, "model_out_dim");
    for (std::size_t j = 0; j < outputs; ++j) {
      host.assume(int_equal(apply(tensor_dim, tensor, j), apply(out_dim, model, j)));
    }
  }
  return tensor;
}

}  // namespace

PluginOutcome ai_check_call(const PluginCall& call, NexusHost& host) {
  if (call.name == "ai.load_model") return load_model(call, host);
  if (call.name == "ai.infer") return infer(call, host);
  return nexus::NotHandled{};
}

std::string ai_plugin_name() { return std::string(nexus::kAiPluginName); }

}  // namespace vesk::ai
