/*
 * Checks the three hardware-register calls. hw.open looks up a register by name in the manifest,
 * loading the manifest on first use. It then makes a fresh integer constant bounded like a 32-bit
 * word and records it in the run's IotState as that register's capability. hw.read_u32 and
 * hw.write_u32 resolve their first argument through that map in check_access, which proves and
 * then assumes 0 <= offset <= size - 4. A read yields a fresh word capped by the mask, and a
 * masked write must be proved to fit the mask and then leaves a "verified" alert. An access
 * accepts only a term that an earlier hw.open recorded.
 */
#include "plugin-iot/iot.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "base/ascii.h"
#include "base/hex.h"
#include "nexus/numeral.h"
#include "nexus/registry.h"
#include "plugin-iot/manifest.h"
#include "plugin-iot/state.h"

namespace vesk::iot {

namespace {

using nexus::NexusHost;
using nexus::numeral;
using nexus::PluginCall;
using nexus::PluginError;
using nexus::PluginOutcome;

// The largest unsigned 32-bit word; it bounds both capability constants and read results.
constexpr std::uint64_t kWordMax = 0xffffffff;

// Errors carry the plugin's name, so they are reported as this plugin's and not the host's.
PluginError own_error(std::string message, Span span) {
  return nexus::plugin_error(iot_plugin_name(), std::move(message), span);
}

// Only masks of the form 0...01...1 are supported; m + 1 wraps for the
// all-ones mask, which is then accepted too.
bool is_contiguous_low_mask(std::uint64_t m) { return m == 0 || (m & (m + 1)) == 0; }

// The highest offset a 32-bit access may start at; windows of 1 to 3 bytes
// still allow offset 0.
std::uint64_t offset_bound(std::uint64_t size) { return size >= 4 ? size - 4 : 0; }

// The manifest search climbs from the host's config path when the host context gives one, and
// otherwise from the current folder.
std::filesystem::path manifest_search_start(nexus::NexusRegistry& registry) {
  if (const auto* host = registry.get<nexus::HostContext>(); host && host->config_path) {
    return *host->config_path;
  }
  return ".";
}

PluginOutcome check_open(const PluginCall& call, NexusHost& host) {
  // Arity is checked first so that args[0] below exists.
  if (call.args.size() != 1) {
    return own_error("hw.open expects 1 arg (string literal register name)", call.span);
  }
  const parse::Expr& arg = *call.args[0];
  const auto* literal = std::get_if<parse::StrLit>(&arg.node);
  // The name is compared against manifest entries at check time, so only a literal can be
  // resolved.
  if (literal == nullptr) return own_error("hw.open register name must be a string literal", arg.span());
  const std::string& requested = literal->value;

  nexus::NexusRegistry& registry = host.state_map();
  const std::filesystem::path start = manifest_search_start(registry);
  IotState& state = iot_state(registry);
  // A search that found neither a file nor a register leaves the state unloaded, so a later
  // hw.open searches again. A read or parse failure is returned without storing anything.
  if (!is_loaded(state.manifest)) {
    auto loaded = load_register_manifest(start);
    if (!loaded) return own_error("failed to load hardware manifest: " + loaded.error(), call.span);
    state.manifest = std::move(*loaded);
  }

  // The first match in file order wins; names compare ignoring ASCII case, so of "UART" and "uart"
  // only the earlier one can ever be opened.
  const Register* found = nullptr;
  for (const Register& reg : state.manifest.registers) {
    if (equals_ignoring_ascii_case(reg.name, requested)) {
      found = &reg;
      break;
    }
  }
  if (found == nullptr) return own_error("unknown hardware register '" + requested + "'", arg.span());
  // Reads and writes treat the mask as an upper bound on the value, which matches "only these
  // bits" just for low contiguous masks. 0x7 passes (0x7 & 0x8 == 0), while 0x5 is refused (0x5 &
  // 0x6 == 0x4).
  if (found->mask && !is_contiguous_low_mask(*found->mask)) {
    return own_error("hardware register '" + requested + "' has unsupported mask 0x" +
                         upper_hex(*found->mask) + " (must be contiguous LSB mask)",
                     arg.span());
  }
  // Copied before the host calls below, since `found` points into the state those calls may not
  // keep alive.
  Register opened = *found;

  z3::context& ctx = host.context();
  // Only the constant's identity matters: its term key is the map key that later accesses look up.
  z3::expr cap = host.fresh_int("hwcap");
  host.assume(cap >= numeral(ctx, 0));
  host.assume(cap <= numeral(ctx, kWordMax));
  // Looked up again: the host calls above may not keep the reference alive.
  iot_state(host.state_map()).capability_map.insert_or_assign(*nexus::term_key(host, cap), std::move(opened));
  return cap;
}

// What read and write share: the capability's register and the proved
// offset bound.
struct Access {
  Register reg;
  std::uint64_t bound;
};

// Resolves the capability and checks the window size before any proof. The offset range is then
// proved and assumed for the rest of the path. The result is the access or the first error.
std::variant<Access, PluginError> check_access(const PluginCall& call, NexusHost& host,
                                               const z3::expr& cap, const z3::expr& offset,
                                               std::string_view callee,
                                               std::string_view offset_message) {
  IotState& state = iot_state(host.state_map());
  // A capability is the constant hw.open made: any other term is none, and
  // is not printed (a term's text grows with the term).
  const std::optional<nexus::TermKey> key = nexus::term_key(host, cap);
  // A term without a key cannot be a capability, so end() is used to fall through to the same
  // error.
  const auto it = key ? state.capability_map.find(*key) : state.capability_map.end();
  if (it == state.capability_map.end()) {
    return own_error(std::string(callee) + " requires a capability returned by hw.open",
                     call.args[0]->span());
  }
  Access access{.reg = it->second, .bound = 0};
  // A zero size is refused outright, because offset_bound would give bound 0 and let offset 0 pass
  // for an empty window.
  if (access.reg.size == 0) {
    return own_error("hardware register '" + access.reg.name + "' has size 0 in manifest", call.span);
  }
  // For example, size 0x10 gives bound 0xC, allowing offsets 0 to 12; sizes 1 to 4 all give bound
  // 0.
  access.bound = offset_bound(access.reg.size);

  // Offsets are unbounded integers here, so the lower end must be proved too.
  z3::context& ctx = host.context();
  const z3::expr goal = numeral(ctx, 0) <= offset && offset <= numeral(ctx, access.bound);
  // An error returned here means the range could not be proved; it becomes the call's outcome,
  // pointing at the offset argument.
  if (auto failed = host.prove(!goal, call.args[1]->span(), offset_message)) return std::move(*failed);
  // The range is assumed only after it is proved, so later checks on the same path can rely on it.
  host.assume(goal);
  return access;
}

PluginOutcome check_read(const PluginCall& call, NexusHost& host) {
  auto args = nexus::encode_int_args(host, call, 2,
                                     own_error("hw.read_u32 expects 2 args (cap, offset)", call.span));
  // A wrong argument count yields the error given above.
  if (!args) return std::move(args.error());
  const z3::expr& cap = (*args)[0];
  const z3::expr& offset = (*args)[1];

  auto access = check_access(call, host, cap, offset, "hw.read_u32",
                             "MMIO read offset may be out of bounds");
  if (auto* error = std::get_if<PluginError>(&access)) return std::move(*error);
  const Register& reg = std::get<Access>(access).reg;

  z3::context& ctx = host.context();
  z3::expr word = host.fresh_int("mmio");
  host.assume(word >= numeral(ctx, 0));
  host.assume(word <= numeral(ctx, kWordMax));
  // A mask of 0xff, for example, bounds the word to 0..255. hw.open has already refused any mask
  // for which this bound would be too loose.
  if (reg.mask) host.assume(word <= numeral(ctx, *reg.mask));
  return word;
}

PluginOutcome check_write(const PluginCall& call, NexusHost& host) {
  auto args = nexus::encode_int_args(
      host, call, 3, own_error("hw.write_u32 expects 3 args (cap, offset, value)", call.span));
  if (!args) return std::move(args.error());
  const z3::expr& cap = (*args)[0];
  const z3::expr& offset = (*args)[1];
  const z3::expr& value = (*args)[2];

  auto access = check_access(call, host, cap, offset, "hw.write_u32",
                             "MMIO write offset may be out of bounds");
  if (auto* error = std::get_if<PluginError>(&access)) return std::move(*error);
  const auto& [reg, bound] = std::get<Access>(access);

  z3::context& ctx = host.context();
  // An unmasked write needs nothing beyond the offset proof, and it makes no alert.
  if (!reg.mask) return numeral(ctx, 0);
  const std::uint64_t mask = *reg.mask;
  // Values are unbounded integers here, so a value below 0 must not pass
  // for one within the mask; the record still shows the mask's side.
  const z3::expr below_mask = value <= numeral(ctx, mask);
  const z3::expr fits = numeral(ctx, 0) <= value && below_mask;
  if (auto failed = host.prove(!fits, call.args[2]->span(), "MMIO write value may violate register mask")) {
    return std::move(*failed);
  }
  std::string smt = below_mask.to_string();
  host.assume(fits);

  // The alert records the mask, the range [0, mask] and notes pointing at the value and offset
  // arguments.
  host.state_map().push_alert(nexus::NexusAlert{
      .mask = mask,
      .range = std::pair<std::uint64_t, std::uint64_t>{0, mask},
      .plugin = iot_plugin_name(),
      .message = "Verified by Vesk-IoT Plugin: '" + reg.name +
                 "' register write is within bitmask limits (mask 0x" + upper_hex(mask) + ").",
      .smt = std::move(smt),
      .notes = {{.message = "Bitmask range: [0x0..0x" + upper_hex(mask) + "]",
                 .span = call.args[2]->span()},
                {.message = "Offset bound: <= 0x" + upper_hex(bound), .span = call.args[1]->span()}},
      .kind = "verified",
      .span = call.span,
  });
  // Writes, like unmasked writes above, evaluate to 0.
  return numeral(ctx, 0);
}

}  // namespace

std::string iot_plugin_name() { return std::string(nexus::kIotPluginName); }

// Each call is matched on its exact name; anything else is declined.
nexus::PluginOutcome iot_check_call(const nexus::PluginCall& call, nexus::NexusHost& host) {
  if (call.name == "hw.open") return check_open(call, host);
  if (call.name == "hw.read_u32") return check_read(call, host);
  if (call.name == "hw.write_u32") return check_write(call, host);
  return nexus::NotHandled{};
}

}  // namespace vesk::iot
