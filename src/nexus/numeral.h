#pragma once

#include <cstdint>

#include <z3++.h>

namespace vesk::nexus {

// The integer numeral of an unsigned 64-bit value, built from the unsigned
// value so that Z3 gets it exactly even above 2^63. The verifier and the
// plugins make every numeral of a run with it.
inline z3::expr numeral(z3::context& ctx, std::uint64_t value) { return ctx.int_val(value); }

}  // namespace vesk::nexus
