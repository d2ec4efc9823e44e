#pragma once

namespace vesk {

// An overload set for std::visit: one lambda per alternative, no catch-all,
// so a new alternative fails to compile wherever it is not handled.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

}  // namespace vesk
