#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <z3++.h>

namespace vesk::verify {

// An integer of more decimal digits than this is shown abbreviated.
inline constexpr std::size_t kMaxShownDigits = 1000;

// The model's text as Z3 prints it, with every integer of more than
// kMaxShownDigits digits abbreviated (see abbreviated_integer), wherever the
// model holds it. A model without one is Z3's text unchanged. This libz3
// prints an integer in decimal (and in binary) in time quadratic in its
// length: one model holding a number of 655,360 digits took 108 s to print.
std::string model_text(const z3::model& model);

// The abbreviation of an integer numeral of more than kMaxShownDigits
// digits, as its first and last digits and its length,
// `12345…67890 (655360 digits)` (a negative one as Z3 shows one:
// `(- 12345…67890 (655360 digits))`); none for any other term. Found
// without its decimal digits, in time linear in its length: its length and
// first digits from its length in bits and its top 64 bits, its last digits
// from a remainder. Where those bits leave a first digit or the length in
// doubt (its logarithm lies within 10^-15 of a change of either, as that of
// a power of ten does) both come from its quotient by a power of ten, whose
// making costs about one product of numbers of half its length.
std::optional<std::string> abbreviated_integer(const z3::expr& numeral);

// Whether a value read from a model's text ends with an abbreviation's
// length, `(655360 digits`, whose closing parenthesis belongs to it.
bool ends_in_abbreviated_length(std::string_view value);

}  // namespace vesk::verify
