#pragma once

namespace vesk::verify {

// An overload set for std::visit.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};

}  // namespace vesk::verify
