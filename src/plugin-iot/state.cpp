#include "plugin-iot/state.h"

#include <random>

#include "base/panic.h"

namespace vesk::iot {

SeededStringHash::SeededStringHash() {
  std::random_device source;
  seed_ = (static_cast<std::uint64_t>(source()) << 32) ^ source();
}

std::size_t SeededStringHash::operator()(std::string_view text) const {
  // FNV-1a from a secret start, then a finaliser that spreads every bit.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed_;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}

void insert_iot_state(nexus::NexusRegistry& registry) { registry.insert(IotState{}); }

IotState& iot_state(nexus::NexusRegistry& registry) {
  if (IotState* state = registry.get<IotState>()) return *state;
  insert_iot_state(registry);
  IotState* state = registry.get<IotState>();
  if (state == nullptr) vesk::panic("inserted");
  return *state;
}

}  // namespace vesk::iot
