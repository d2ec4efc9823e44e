#pragma once

namespace vesk::core {

// An overload set for std::visit.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};

}  // namespace vesk::core
