/*
 * Keeps the capability graph's two maps in step. Adding a node stores it live under its id and
 * points the name at it. Checking a use resolves the name through `names`, then `nodes`, and fails
 * on an unknown name or a dead node.
 */
#include "core/capability.h"

#include "base/panic.h"

namespace vesk::core {

void cap_add_node(CapabilityGraph& g, std::uint32_t id, std::string name) {
  // An earlier node of the same name stays in `nodes`; only `names` moves on.
  g.names.insert_or_assign(name, id);
  g.nodes.insert_or_assign(id, CapNode{std::move(name), id, true});
}

std::expected<std::uint32_t, SemanticError> cap_check_use(const CapabilityGraph& g,
                                                          std::string_view name, Span span) {
  auto id = g.names.find(name);
  if (id == g.names.end()) {
    return std::unexpected(SemanticError{"unknown value '" + std::string(name) + "'", span});
  }
  auto node = g.nodes.find(id->second);
  // cap_add_node always inserts into both maps, so a name without a node is a broken invariant and
  // panics instead of becoming a diagnostic.
  if (node == g.nodes.end()) vesk::panic("cap node");
  if (!node->second.alive) {
    return std::unexpected(SemanticError{"use after move: '" + std::string(name) + "'", span});
  }
  return id->second;
}

}  // namespace vesk::core
