#pragma once

// Which values exist during one check and which tensors flow expressions
// use. Internal to the checker; dropped with it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/name_map.h"
#include "base/span.h"
#include "core/semantic_error.h"

namespace vesk::core {

struct CapNode {
  std::string name;
  std::uint32_t id = 0;
  bool alive = true;
};

// One use of a tensor in a flow expression.
struct CapEdge {
  Span span;  // the flow expression's
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint8_t flag = 0;
};

struct CapabilityGraph {
  std::vector<CapEdge> edges;
  std::unordered_map<std::uint32_t, CapNode> nodes;
  NameMap<std::uint32_t> names;  // latest node per name
};

// Records a live node under `id` and makes it the name's latest node.
void cap_add_node(CapabilityGraph& g, std::uint32_t id, std::string name);

// The id of the name's latest node, or "unknown value" / "use after move".
std::expected<std::uint32_t, SemanticError> cap_check_use(const CapabilityGraph& g,
                                                          std::string_view name, Span span);

}  // namespace vesk::core
