#include "verify/model_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk::verify {

namespace {

// Digits shown at either end of an abbreviated integer.
constexpr unsigned kEndDigits = 5;

// 10^1000 > 2^3321.
constexpr unsigned kShortBits = 3321;

// Past this many bits (32 MiB, 80,807,124 digits) a numeral's length is not
// looked for further.
constexpr unsigned kMaxBits = 1u << 28;
constexpr std::string_view kMaxBitsLength = "80807124";

__extension__ using Wide = unsigned __int128;

// floor(log10(2) * 2^128); log10(2) = 0.30102999566398119521373889472449302676...
constexpr Wide kLog10Of2 = (static_cast<Wide>(0x4d104d427de7fbccULL) << 64) | 0x47c4acd605be48bcULL;

// How far log10_of may be off, with room to spare (see there).
constexpr long double kDoubt = 1e-15L;

unsigned id_of(const z3::expr& e) { return Z3_get_ast_id(e.ctx(), e); }

// Z3 works out a term of numerals as it simplifies it: comparisons, sums,
// quotients by numbers and remainders of integers in time linear in their
// length where the quotient is short.
z3::expr worked_out(const z3::expr& e) { return e.simplify(); }

// base^k as an integer numeral, once Z3's degree limit lets it work the
// power out: a power of two by setting its bit, any other by repeated
// squaring, which costs about one product of two numbers of half its length.
z3::expr power(z3::context& ctx, unsigned base, unsigned k) {
  z3::params params(ctx);
  params.set("max_degree", k);
  const z3::expr real = z3::pw(ctx.int_val(base), ctx.int_val(k)).simplify(params);
  return worked_out(z3::expr(ctx, Z3_mk_real2int(ctx, real)));
}

bool below(const z3::expr& a, const z3::expr& b) { return worked_out(a < b).is_true(); }

std::uint64_t small_value(const z3::expr& numeral) {
  std::uint64_t v = 0;
  numeral.is_numeral_u64(v);
  return v;
}

std::uint64_t ten_to(unsigned k) {
  std::uint64_t v = 1;
  for (unsigned i = 0; i < k; ++i) v *= 10;
  return v;
}

std::string shown(const std::string& first, const std::string& last, const std::string& length) {
  return first + "\u2026" + last + " (" + length + " digits)";
}

// log10 of a positive integer of `bits` bits whose top 64 bits are `top`,
// split into its whole and fractional parts, to within kDoubt: it lies in
// [log10(top) + s log10(2), log10(top + 1) + s log10(2)) for s = bits - 64,
// a width of 2^-63 / ln(10); s log10(2) is taken in fixed point to 2^-64
// (by kLog10Of2), log10(top) in long double to about 2^-58.
struct Log10 {
  std::uint64_t whole;
  long double fraction;
};
Log10 log10_of(std::uint64_t top, unsigned bits) {
  const std::uint64_t s = bits - 64;
  const Wide low = static_cast<Wide>(s) * static_cast<std::uint64_t>(kLog10Of2);
  const Wide high = static_cast<Wide>(s) * static_cast<std::uint64_t>(kLog10Of2 >> 64);
  const Wide fraction = (high << 64) + low;  // mod 2^128
  const std::uint64_t whole = static_cast<std::uint64_t>(high >> 64) + (fraction < low ? 1 : 0);
  const long double t = std::ldexp(static_cast<long double>(static_cast<std::uint64_t>(fraction >> 64)), -64) +
                        std::log10(static_cast<long double>(top));
  const long double t_whole = std::floor(t);
  return {whole + static_cast<std::uint64_t>(t_whole), t - t_whole};
}

// The first digits and the length.
struct Leading {
  std::uint64_t first;
  std::uint64_t length;
};

// As log10 gives them, unless it lies within kDoubt of a change of either.
std::optional<Leading> leading(const Log10& l) {
  if (l.fraction < kDoubt || l.fraction > 1 - kDoubt) return std::nullopt;
  const long double scale = std::pow(10.0L, kEndDigits - 1);
  const long double lo = std::pow(10.0L, l.fraction - kDoubt) * scale;
  const long double hi = std::pow(10.0L, l.fraction + kDoubt) * scale;
  if (std::floor(lo) != std::floor(hi)) return std::nullopt;
  return Leading{static_cast<std::uint64_t>(std::floor(lo)), l.whole + 1};
}

// Exactly, from the quotient of `a` by a power of ten: floor(log10(a)) is e
// or e + 1 for e the whole part of l less kDoubt, so a / 10^(e - 4) lies in
// 10^4..10^6 and its first digits are a's.
Leading exact_leading(const z3::expr& a, const Log10& l) {
  const std::uint64_t e = l.fraction < kDoubt ? l.whole - 1 : l.whole;
  const std::uint64_t q = small_value(worked_out(a / power(a.ctx(), 10, static_cast<unsigned>(e) - (kEndDigits - 1))));
  if (q >= ten_to(kEndDigits)) return {q / 10, e + 2};
  return {q, e + 1};
}

// The abbreviation of a positive integer, or none when it has at most
// kMaxShownDigits digits.
std::optional<std::string> abbreviated_positive(const z3::expr& a) {
  z3::context& ctx = a.ctx();
  if (below(a, power(ctx, 10, kMaxShownDigits))) return std::nullopt;
  // Its length in bits: 2^(bits - 1) <= a < 2^bits.
  unsigned lo = kShortBits;
  unsigned hi = 2 * kShortBits;
  while (!below(a, power(ctx, 2, hi))) {
    if (hi >= kMaxBits) return shown("", "", "more than " + std::string(kMaxBitsLength));
    lo = hi;
    hi = std::min(2 * hi, kMaxBits);
  }
  while (hi - lo > 1) {
    const unsigned mid = lo + (hi - lo) / 2;
    (below(a, power(ctx, 2, mid)) ? hi : lo) = mid;
  }
  const unsigned bits = hi;
  const Log10 l = log10_of(small_value(worked_out(a / power(ctx, 2, bits - 64))), bits);
  const std::optional<Leading> estimated = leading(l);
  const Leading first = estimated ? *estimated : exact_leading(a, l);
  std::string last = std::to_string(small_value(worked_out(z3::mod(a, ctx.int_val(ten_to(kEndDigits))))));
  last.insert(0, kEndDigits - last.size(), '0');
  return shown(std::to_string(first.first), last, std::to_string(first.length));
}

}  // namespace

std::optional<std::string> abbreviated_integer(const z3::expr& numeral) {
  if (!numeral.is_numeral() || !numeral.is_int()) return std::nullopt;
  std::int64_t small = 0;
  if (numeral.is_numeral_i64(small)) return std::nullopt;
  z3::context& ctx = numeral.ctx();
  const bool negative = below(numeral, ctx.int_val(0));
  const z3::expr a = negative ? worked_out(-numeral) : numeral;
  std::optional<std::string> text = abbreviated_positive(a);
  if (text && negative) return "(- " + *text + ")";
  return text;
}

bool ends_in_abbreviated_length(std::string_view value) {
  constexpr std::string_view kSuffix = " digits";
  if (!value.ends_with(kSuffix)) return false;
  value.remove_suffix(kSuffix.size());
  const std::size_t open = value.rfind('(');
  if (open == std::string_view::npos) return false;
  std::string_view length = value.substr(open + 1);
  if (length.starts_with("more than ")) length.remove_prefix(10);
  return !length.empty() && length.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string model_text(const z3::model& model) {
  z3::context& ctx = model.ctx();
  // Every term the model's interpretations hold.
  std::vector<z3::expr> roots;
  for (unsigned i = 0; i < model.num_consts(); ++i) roots.push_back(model.get_const_interp(model.get_const_decl(i)));
  for (unsigned i = 0; i < model.num_funcs(); ++i) {
    const z3::func_interp f = model.get_func_interp(model.get_func_decl(i));
    if (Z3_ast otherwise = Z3_func_interp_get_else(ctx, f)) roots.push_back(z3::expr(ctx, otherwise));
    for (unsigned j = 0; j < f.num_entries(); ++j) {
      const z3::func_entry entry = f.entry(j);
      roots.push_back(entry.value());
      for (unsigned k = 0; k < entry.num_args(); ++k) roots.push_back(entry.arg(k));
    }
  }

  // The long integers among them, each met once (by AST id: the model holds
  // every part while it is looked at).
  z3::expr_vector longs(ctx);
  std::vector<std::string> abbreviations;
  std::unordered_set<unsigned> seen;
  std::vector<z3::expr>& stack = roots;
  while (!stack.empty()) {
    const z3::expr e = stack.back();
    stack.pop_back();
    if (!e.is_app() || !seen.insert(id_of(e)).second) continue;
    if (std::optional<std::string> text = abbreviated_integer(e)) {
      longs.push_back(e);
      abbreviations.push_back(std::move(*text));
      continue;
    }
    for (unsigned i = 0; i < e.num_args(); ++i) stack.push_back(e.arg(i));
  }
  if (longs.empty()) return model.to_string();

  // The same model with a constant in place of each, whose name Z3 prints
  // between bars (no other name of a model has a space), then the
  // abbreviations in place of the names.
  z3::expr_vector names(ctx);
  std::vector<std::string> printed;
  for (unsigned i = 0; i < longs.size(); ++i) {
    const z3::expr name = ctx.int_const(("long integer " + std::to_string(i)).c_str());
    names.push_back(name);
    printed.push_back(name.to_string());
  }
  auto replaced = [&](const z3::expr& e) { return z3::expr(e).substitute(longs, names); };
  z3::model shown_model(ctx);
  for (unsigned i = 0; i < model.num_consts(); ++i) {
    z3::func_decl decl = model.get_const_decl(i);
    z3::expr value = replaced(model.get_const_interp(decl));
    shown_model.add_const_interp(decl, value);
  }
  for (unsigned i = 0; i < model.num_funcs(); ++i) {
    const z3::func_decl decl = model.get_func_decl(i);
    const z3::func_interp f = model.get_func_interp(decl);
    Z3_ast otherwise = Z3_func_interp_get_else(ctx, f);
    std::optional<z3::expr> shown_else;
    if (otherwise != nullptr) shown_else = replaced(z3::expr(ctx, otherwise));
    z3::func_interp shown_f(
        ctx, Z3_add_func_interp(ctx, shown_model, decl, shown_else ? static_cast<Z3_ast>(*shown_else) : nullptr));
    for (unsigned j = 0; j < f.num_entries(); ++j) {
      const z3::func_entry entry = f.entry(j);
      z3::expr_vector args(ctx);
      for (unsigned k = 0; k < entry.num_args(); ++k) args.push_back(replaced(entry.arg(k)));
      z3::expr value = replaced(entry.value());
      shown_f.add_entry(args, value);
    }
  }
  std::string text = shown_model.to_string();
  for (std::size_t i = 0; i < printed.size(); ++i) {
    for (std::size_t at = text.find(printed[i]); at != std::string::npos;
         at = text.find(printed[i], at + abbreviations[i].size())) {
      text.replace(at, printed[i].size(), abbreviations[i]);
    }
  }
  return text;
}

}  // namespace vesk::verify
