#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::bench {

// A realistic Vesk program of at least `min_bytes` bytes (and a few hundred
// more at most): a prelude of UI cells, then numbered units of range-annotated
// vals, cells with loops and invariants, tensors, calls with named arguments,
// if/else, flows, layout and render blocks with style literals, and comments.
// Every name is unique, every loop has an invariant and every tensor index is
// in bounds, so the program is meant to pass the checker and the verifier as
// well as the parser. The same arguments give the same text.
std::string generate_program(std::size_t min_bytes, std::uint32_t seed = 1);

// Dense numeric code: a dozen cells of loops over tensors (nested loops,
// branches, written and inferred invariants) and eight sensor channels, about
// 250 lines that verify clean; copied with renamed cells until the text has
// at least `min_lines` lines (0: one copy).
std::string dense_program(std::size_t min_lines = 0);

// One cell whose body reads a sensor and stores the reading, `accesses`
// times over: 2 * accesses + 3 lines, and as many tensor obligations on one
// ever longer path. Verifies clean.
std::string long_body_program(std::size_t accesses);

// One cell whose body stores into a tensor at a computed index and then
// reads it at another, each read's value giving the next indices: about
// `lines` lines, every read after every store on one path. Verifies clean.
std::string store_read_program(std::size_t lines);

// One cell that adds its parameter to an accumulator, `a = a + b`, `lines`
// times over, then reads a tensor of one element at `a - a`: `lines` + 4
// lines. Verifies clean with one solver question.
std::string accumulator_program(std::size_t lines);

}  // namespace vesk::bench
