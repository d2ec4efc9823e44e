#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <z3++.h>

#include "base/seeded_hash.h"
#include "nexus/nexus_host.h"

namespace vesk::nexus {

// What a plugin keys a record about a value by: the verified body the call
// stands in, and the value's term. Within one body the text of a constant is
// the constant (Z3 makes one constant per name and sort, and the verifier
// makes no constant of a parameter's name); across bodies it is not, since
// every body numbers its constants from 0 and a parameter may bear such a
// name (`hwcap0`). Holding the text rather than the term keeps the registry
// free of terms, which must not outlive the run's context.
struct TermKey {
  std::uint64_t body = 0;
  std::string text;
  friend bool operator==(const TermKey&, const TermKey&) = default;
};

// None for a term that is no constant: no plugin keeps a record of one, and
// its text grows with the term.
inline std::optional<TermKey> term_key(NexusHost& host, const z3::expr& term) {
  if (!term.is_const()) return std::nullopt;
  return TermKey{host.body(), term.to_string()};
}

struct TermKeyHash {
  SeededHash text;
  std::size_t operator()(const TermKey& key) const {
    return text(key.text) ^ (std::hash<std::uint64_t>{}(key.body) * 0x9E3779B97F4A7C15ULL);
  }
};

}  // namespace vesk::nexus
