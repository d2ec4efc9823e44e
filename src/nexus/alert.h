#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/span.h"

namespace vesk::nexus {

// A message tied to a place in the analysed text; shown as related
// information beside the diagnostic it belongs to.
struct RelatedNote {
  std::string message;
  Span span;

  friend bool operator==(const RelatedNote&, const RelatedNote&) = default;
};

// The record a plugin leaves for a call it proved safe.
struct NexusAlert {
  std::optional<std::uint64_t> mask{};
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range{};
  std::string plugin{};
  std::string message{};
  std::optional<std::string> smt{};  // Z3 text of the proved obligation(s)
  std::vector<RelatedNote> notes{};
  std::string_view kind = "verified";
  Span span{};
};

}  // namespace vesk::nexus
