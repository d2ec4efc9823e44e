#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/panic.h"
#include "nexus/alert.h"

namespace vesk::nexus {

// What the host knows about the document under analysis.
struct HostContext {
  std::optional<std::filesystem::path> doc_path;
  std::optional<std::filesystem::path> config_path;  // the vesk.toml found for it
};

// The run's typed state store: at most one value per type. Plugins keep
// their per-run state here and leave their proof records in it.
class NexusRegistry {
 public:
  // Stores the value under its type, replacing a value of that type.
  template <class T>
  void insert(T value) {
    entries_[std::type_index(typeid(T))] = std::make_unique<Entry<T>>(std::move(value));
  }

  // The stored T, or null when none is stored.
  template <class T>
  T* get() {
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) return nullptr;
    // The key alone is not trusted: the box must really hold a T.
    auto* entry = dynamic_cast<Entry<T>*>(it->second.get());
    return entry ? &entry->value : nullptr;
  }

  // The stored T; when there is none, `store` stores one first (by default an
  // empty T). Not finding it right after is a broken invariant.
  template <class T, class Store>
  T& get_or_insert(Store store) {
    if (T* value = get<T>()) return *value;
    store(*this);
    T* value = get<T>();
    if (value == nullptr) vesk::panic("inserted");
    return *value;
  }
  template <class T>
  T& get_or_insert() {
    return get_or_insert<T>([](NexusRegistry& registry) { registry.insert(T{}); });
  }

  // Appends to the alert list, creating the list on first use.
  void push_alert(NexusAlert alert);

  // Moves the alerts out in push order; an existing list stays, empty.
  std::vector<NexusAlert> take_alerts();

  // How many alerts the list holds.
  std::size_t alert_count();
  // Drops the alerts pushed since the list held `count` (proofs made under
  // assumptions that were later withdrawn).
  void drop_alerts_since(std::size_t count);

 private:
  // The alert list gets a type of its own so no plugin state can be taken for it.
  struct AlertList {
    std::vector<NexusAlert> alerts;
  };

  struct EntryBase {
    virtual ~EntryBase() = default;
  };
  template <class T>
  struct Entry final : EntryBase {
    explicit Entry(T v) : value(std::move(v)) {}
    T value;
  };

  std::unordered_map<std::type_index, std::unique_ptr<EntryBase>> entries_;
};

}  // namespace vesk::nexus
