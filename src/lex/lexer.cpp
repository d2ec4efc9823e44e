#include "lex/lexer.h"

#include "base/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vesk::lex {

namespace {

constexpr std::uint64_t kMaxU64 = 18446744073709551615ull;
// Any run of this many digits or fewer fits in 64 bits.
constexpr std::size_t kSafeDigits = 19;

// Length in bytes of the UTF-8 sequence led by `b`; stray continuation bytes
// and invalid leads count as one byte so an error never splits the text badly.
std::size_t utf8_len(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC0 && b < 0xE0) return 2;
  if (b >= 0xE0 && b < 0xF0) return 3;
  if (b >= 0xF0 && b < 0xF8) return 4;
  return 1;
}

// True when s[0..n) holds nothing but Unicode whitespace.
bool all_whitespace(const char* s, std::size_t n) {
  return trim_start_unicode_whitespace(std::string_view(s, n)).empty();
}

constexpr bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

constexpr auto kIdentChar = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = is_ident_start(c) || is_digit(c);
  return t;
}();
bool is_ident_char(unsigned char c) { return kIdentChar[c]; }

// Bytes that end a plain run inside a string literal on the fast path.
constexpr auto kStringStop = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'"', '\\', '\n', '\t', '#', '/'}) t[c] = true;
  return t;
}();

// How the fast path treats the byte that starts a token.
enum class Lead : std::uint8_t {
  Other,     // left to the step-by-step procedure
  Space,     // skipped (form feed, carriage return; spaces never get here)
  LineEnd,   // the line feed
  Ident,     // a letter or "_"
  Digit,
  Quote,
  Hash,
  Slash,     // "/" or a "//" comment
  Single,    // a one-byte token
  Pair,      // a one-byte token, or a two-byte one with kSecond after it
  PairOnly,  // a two-byte token with kSecond after it, else an error
};

struct LeadInfo {
  Lead lead = Lead::Other;
  char second = 0;
  TokenKind one = TokenKind::Eof;
  TokenKind two = TokenKind::Eof;
};

constexpr auto kLead = [] {
  std::array<LeadInfo, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (is_ident_start(c)) t[c].lead = Lead::Ident;
    if (is_digit(c)) t[c].lead = Lead::Digit;
  }
  for (unsigned char c : {' ', '\f', '\r'}) t[c].lead = Lead::Space;
  t['\n'].lead = Lead::LineEnd;
  t['"'].lead = Lead::Quote;
  t['#'].lead = Lead::Hash;
  t['/'].lead = Lead::Slash;
  auto single = [&](unsigned char c, TokenKind k) { t[c] = {Lead::Single, 0, k, k}; };
  single('+', TokenKind::Plus);
  single('*', TokenKind::Star);
  single(',', TokenKind::Comma);
  single('(', TokenKind::LParen);
  single(')', TokenKind::RParen);
  single('{', TokenKind::LBrace);
  single('}', TokenKind::RBrace);
  single('[', TokenKind::LBracket);
  single(']', TokenKind::RBracket);
  t['-'] = {Lead::Pair, '>', TokenKind::Minus, TokenKind::Arrow};
  t[':'] = {Lead::Pair, ':', TokenKind::Colon, TokenKind::ColonColon};
  t['='] = {Lead::Pair, '=', TokenKind::Eq, TokenKind::EqEq};
  t['!'] = {Lead::Pair, '=', TokenKind::Bang, TokenKind::Neq};
  t['<'] = {Lead::Pair, '=', TokenKind::Lt, TokenKind::Le};
  t['>'] = {Lead::Pair, '=', TokenKind::Gt, TokenKind::Ge};
  t['.'] = {Lead::Pair, '.', TokenKind::Dot, TokenKind::DotDot};
  t['&'] = {Lead::PairOnly, '&', TokenKind::Eof, TokenKind::AndAnd};
  t['|'] = {Lead::PairOnly, '|', TokenKind::Eof, TokenKind::OrOr};
  t['~'] = {Lead::PairOnly, '>', TokenKind::Eof, TokenKind::TildeArrow};
  return t;
}();

bool keyword(std::string_view w, TokenKind& kind) {
  auto is = [&](std::string_view k, TokenKind k_kind) {
    if (w != k) return false;
    kind = k_kind;
    return true;
  };
  switch (w[0]) {
    case 'c': return is("cell", TokenKind::KwCell);
    case 'e': return is("else", TokenKind::KwElse) || is("extern", TokenKind::KwExtern);
    case 'i':
      return is("if", TokenKind::KwIf) || is("import", TokenKind::KwImport) ||
             is("invariant", TokenKind::KwInvariant);
    case 'l': return is("layout", TokenKind::KwLayout);
    case 'm': return is("mut", TokenKind::KwMut);
    case 'r': return is("render", TokenKind::KwRender);
    case 't': return is("type", TokenKind::KwType);
    case 'v': return is("val", TokenKind::KwVal);
    case 'w': return is("while", TokenKind::KwWhile);
    case 'y': return is("yield", TokenKind::KwYield);
    default: return false;
  }
}

// The token buffer of a long text is written once, front to back. With small
// pages a 10 MB text costs some 25 000 page faults, more than the scanning
// itself, so large buffers ask for huge pages where the kernel grants them on
// request. Only a hint: nothing depends on it being taken.
void advise_huge_pages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kPage = 4096;
  constexpr std::size_t kWorthIt = std::size_t{4} << 20;
  if (bytes < kWorthIt) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~std::uintptr_t{kPage - 1};
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~std::uintptr_t{kPage - 1};
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  static_cast<void>(data);
  static_cast<void>(bytes);
#endif
}

// The value of the digits s[p, q), or false when it exceeds 64 bits.
bool read_u64(const char* s, std::size_t p, std::size_t q, std::uint64_t& value) {
  std::uint64_t v = 0;
  bool overflow = false;
  for (; p < q; ++p) {
    std::uint64_t d = static_cast<std::uint64_t>(s[p] - '0');
    if (v > (kMaxU64 - d) / 10) overflow = true;
    else v = v * 10 + d;
  }
  value = v;
  return !overflow;
}

}  // namespace

namespace detail {

static_assert(std::is_trivially_copyable_v<Token>, "the token buffer grows by realloc");

// Lines are lexed by a single pass that handles what real code is made of.
// Anything it does not expect (a tab, a non-ASCII byte, an escape, an error)
// sends the whole line back to `lex_line`, which follows the rules step by
// step, so both paths give the same tokens and errors.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) { list_.source_ = text; }

  std::expected<TokenList, LexError> run() {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    grow(n / 3 + 16);
    // Every line that starts before this point ends with a line feed, which
    // stops each scan of the fast path without a bounds check.
    const std::size_t fenced = text_.rfind('\n') + 1;  // 0 without any
    std::size_t line = 0;
    while (line < n) {
      if (line < fenced) {
        std::size_t i = line;
        while (s[i] == ' ') ++i;
        if (s[i] == '\n') {  // spaces only: blank
          line = i + 1;
          continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c > ' ' && c < 0x7F) {
          std::size_t next = fast_line(line, i - line);
          if (next != kBail) {
            line = next;
            continue;
          }
        }
      }
      const void* lf = std::memchr(s + line, '\n', n - line);
      std::size_t text_end = lf ? static_cast<const char*>(lf) - s : n;
      std::size_t next = lf ? text_end + 1 : n;
      if (!lex_line(line, text_end, next)) return std::unexpected(std::move(error_));
      line = next;
    }
    for (std::size_t i = 1; i < levels_.size(); ++i) push(TokenKind::Dedent, {n, 0});
    push(TokenKind::Eof, {n, 0});
    list_.size_ = static_cast<std::size_t>(out_ - base());
    return std::move(list_);
  }

 private:
  static constexpr std::size_t kBail = std::numeric_limits<std::size_t>::max();

  Token* base() { return list_.tokens_.get(); }

  // Room for at least `extra` more tokens.
  void grow(std::size_t extra) {
    const auto used = static_cast<std::size_t>(out_ - base());
    const auto cap = static_cast<std::size_t>(cap_ - base());
    const std::size_t want = std::max(cap * 2, used + extra);
    if (want > std::numeric_limits<std::size_t>::max() / sizeof(Token)) throw std::bad_alloc();
    auto* grown = static_cast<Token*>(std::realloc(base(), want * sizeof(Token)));
    if (!grown) throw std::bad_alloc();
    advise_huge_pages(grown, want * sizeof(Token));
    static_cast<void>(list_.tokens_.release());
    list_.tokens_.reset(grown);
    out_ = grown + used;
    cap_ = grown + want;
  }

  void push(TokenKind kind, Span span, std::uint64_t value = 0) {
    if (out_ == cap_) grow(1);
    *out_++ = Token{span, value, kind};
  }

  bool fail(std::string message, Span span) {
    error_ = LexError{std::move(message), span};
    return false;
  }

  // ---- the fast path ----

  enum class Stop { LineEnd, Comment, Bail };

  // One line, ended by a line feed, whose first byte after `width` spaces is
  // printable ASCII. Returns the next line's offset, or kBail with nothing
  // changed.
  std::size_t fast_line(std::size_t start, std::size_t width) {
    const char* s = text_.data();

    // The indentation is settled on the stack only once the line is done.
    const std::size_t top = levels_.back().width;
    std::size_t keep = levels_.size();
    if (width < top) {
      while (levels_[keep - 1].width > width) --keep;  // the bottom entry is 0
      if (levels_[keep - 1].width != width) return kBail;
    }
    const std::size_t dedents = levels_.size() - keep;
    if (static_cast<std::size_t>(cap_ - out_) < dedents + 3) grow(dedents + 3);
    const auto mark = static_cast<std::size_t>(out_ - base());
    Token* out = out_;
    if (width > top) *out++ = Token{{start, width}, 0, TokenKind::Indent};
    for (std::size_t k = 0; k < dedents; ++k) *out++ = Token{{start, width}, 0, TokenKind::Dedent};
    const auto first = static_cast<std::size_t>(out - base());

    std::size_t p = start + width;
    Stop stop = scan_fast(p, out);
    if (stop == Stop::Comment) {
      // The comment still counts for the tab check.
      const auto* lf = static_cast<const char*>(std::memchr(s + p, '\n', text_.size() - p));
      const auto end = static_cast<std::size_t>(lf - s);
      stop = std::memchr(s + p, '\t', end - p) ? Stop::Bail : Stop::LineEnd;
      p = end;
    }
    if (stop == Stop::Bail) {
      out_ = base() + mark;
      return kBail;
    }
    const bool code = static_cast<std::size_t>(out - base()) > first;
    // scan_fast leaves room for the Newline.
    if (code) *out++ = Token{{p + 1, 0}, 0, TokenKind::Newline};
    out_ = out;
    if (width > top) levels_.push_back({width, mark});
    else levels_.resize(keep);
    if (code) count_line();
    return p + 1;
  }

  // Scans from p to the line feed, or to the start of a comment, and leaves
  // p there. Bails on anything `lex_line` has to judge.
  Stop scan_fast(std::size_t& p, Token*& out) {
    const char* s = text_.data();
    // Room for a token and the line's Newline is left before each token.
    Token* limit = cap_ - 1;
    auto emit = [&](TokenKind kind, std::size_t length, std::uint64_t value = 0)
                    __attribute__((always_inline)) {
      *out++ = Token{{p, length}, value, kind};
      p += length;
    };
    while (true) {
      if (out >= limit) {
        out_ = out;
        grow(2);
        out = out_;
        limit = cap_ - 1;
      }
      while (s[p] == ' ') ++p;
      const auto c = static_cast<unsigned char>(s[p]);
      const LeadInfo& lead = kLead[c];
      switch (lead.lead) {
        case Lead::Space: ++p; continue;
        case Lead::Ident: {
          std::size_t q = p + 1;
          while (is_ident_char(static_cast<unsigned char>(s[q]))) ++q;
          TokenKind kind = TokenKind::Ident;
          keyword(std::string_view(s + p, q - p), kind);
          emit(kind, q - p);
          continue;
        }
        case Lead::Digit: {
          std::size_t q = p + 1;
          std::uint64_t v = static_cast<std::uint64_t>(c - '0');
          while (is_digit(static_cast<unsigned char>(s[q]))) {
            v = v * 10 + static_cast<std::uint64_t>(s[q] - '0');
            ++q;
          }
          if (q - p > kSafeDigits && !read_u64(s, p, q, v)) return Stop::Bail;
          emit(TokenKind::Int, q - p, v);
          continue;
        }
        case Lead::Single: emit(lead.one, 1); continue;
        case Lead::Pair:
          if (s[p + 1] == lead.second) emit(lead.two, 2);
          else emit(lead.one, 1);
          continue;
        case Lead::PairOnly:
          if (s[p + 1] != lead.second) return Stop::Bail;
          emit(lead.two, 2);
          continue;
        case Lead::Quote: {
          std::size_t q = p + 1;
          while (true) {
            const auto b = static_cast<unsigned char>(s[q]);
            if (!kStringStop[b] || (b == '/' && s[q + 1] != '/')) {
              ++q;
              continue;
            }
            if (b == '"') break;
            return Stop::Bail;  // an escape, a tab, the line's end or a comment
          }
          emit(TokenKind::String, q + 1 - p);
          continue;
        }
        case Lead::Slash:
          if (s[p + 1] == '/') return Stop::Comment;
          emit(TokenKind::Slash, 1);
          continue;
        case Lead::Hash: return Stop::Comment;
        case Lead::LineEnd: return Stop::LineEnd;
        case Lead::Other: return Stop::Bail;
      }
    }
  }

  // ---- the line procedure, step by step ----

  // One line: [start, end) is its text, `next` the offset of the next line.
  bool lex_line(std::size_t start, std::size_t end, std::size_t next) {
    const char* s = text_.data();
    const std::size_t len = end - start;
    const Span whole{start, next - start};

    // Blank test. Fast path: the first byte that is not ASCII whitespace
    // decides unless it is non-ASCII.
    std::size_t i = start;
    while (i < end && (s[i] == ' ' || (s[i] >= 0x09 && s[i] <= 0x0D))) ++i;
    if (i == end) return true;
    if (static_cast<unsigned char>(s[i]) >= 0x80 && all_whitespace(s + start, len)) return true;

    if (std::memchr(s + start, '\t', len)) return fail("tabs are not allowed; use spaces", whole);

    std::size_t width = 0;
    while (width < len && s[start + width] == ' ') ++width;
    if (!indent_to(width, start, whole)) return false;

    // The code part ends at the first "#" or "//", strings notwithstanding.
    const std::size_t code_start = start + width;
    std::size_t code_end = end;
    if (const void* h = std::memchr(s + code_start, '#', end - code_start))
      code_end = static_cast<const char*>(h) - s;
    for (std::size_t k = code_start; k + 1 < code_end; ++k) {
      const void* sl = std::memchr(s + k, '/', code_end - 1 - k);
      if (!sl) break;
      k = static_cast<const char*>(sl) - s;
      if (s[k + 1] == '/') {
        code_end = k;
        break;
      }
    }
    if (all_whitespace(s + code_start, code_end - code_start)) return true;

    if (!scan(code_start, code_end)) return false;
    push(TokenKind::Newline, {next, 0});
    count_line();
    return true;
  }

  // A line with tokens at the current level: one more possible statement in
  // the block that level belongs to.
  void count_line() {
    if (levels_.size() == 1) ++list_.top_level_lines_;
    else ++base()[levels_.back().opener].value;
  }

  bool indent_to(std::size_t width, std::size_t line_start, Span whole) {
    std::size_t top = levels_.back().width;
    if (width > top) {
      levels_.push_back({width, static_cast<std::size_t>(out_ - base())});
      push(TokenKind::Indent, {line_start, width});
    } else if (width < top) {
      while (!levels_.empty() && levels_.back().width != width) {
        levels_.pop_back();
        push(TokenKind::Dedent, {line_start, width});
      }
      if (levels_.empty()) return fail("inconsistent indentation", whole);
    }
    return true;
  }

  // The raw scanner over one code part [p, end).
  bool scan(std::size_t p, std::size_t end) {
    const char* s = text_.data();
    auto one = [&](TokenKind k) {
      push(k, {p, 1});
      p += 1;
    };
    auto pair_or = [&](char second, TokenKind two, TokenKind single) {
      if (p + 1 < end && s[p + 1] == second) {
        push(two, {p, 2});
        p += 2;
      } else {
        one(single);
      }
    };
    while (true) {
      while (p < end && (s[p] == ' ' || s[p] == '\f' || s[p] == '\r')) ++p;
      if (p >= end) return true;
      const auto c = static_cast<unsigned char>(s[p]);
      if (is_ident_start(c)) {
        std::size_t q = p + 1;
        while (q < end && is_ident_char(static_cast<unsigned char>(s[q]))) ++q;
        TokenKind kind = TokenKind::Ident;
        keyword(std::string_view(s + p, q - p), kind);
        push(kind, {p, q - p});
        p = q;
        continue;
      }
      if (is_digit(c)) {
        std::size_t q = p;
        while (q < end && is_digit(static_cast<unsigned char>(s[q]))) ++q;
        std::uint64_t v = 0;
        if (!read_u64(s, p, q, v)) return fail("invalid integer literal", {p, q - p});
        push(TokenKind::Int, {p, q - p}, v);
        p = q;
        continue;
      }
      switch (c) {
        case '"':
          if (!scan_string(p, end)) return false;
          continue;
        case '-': pair_or('>', TokenKind::Arrow, TokenKind::Minus); continue;
        case ':': pair_or(':', TokenKind::ColonColon, TokenKind::Colon); continue;
        case '=': pair_or('=', TokenKind::EqEq, TokenKind::Eq); continue;
        case '!': pair_or('=', TokenKind::Neq, TokenKind::Bang); continue;
        case '<': pair_or('=', TokenKind::Le, TokenKind::Lt); continue;
        case '>': pair_or('=', TokenKind::Ge, TokenKind::Gt); continue;
        case '.': pair_or('.', TokenKind::DotDot, TokenKind::Dot); continue;
        case '+': one(TokenKind::Plus); continue;
        case '*': one(TokenKind::Star); continue;
        case '/': one(TokenKind::Slash); continue;
        case ',': one(TokenKind::Comma); continue;
        case '(': one(TokenKind::LParen); continue;
        case ')': one(TokenKind::RParen); continue;
        case '{': one(TokenKind::LBrace); continue;
        case '}': one(TokenKind::RBrace); continue;
        case '[': one(TokenKind::LBracket); continue;
        case ']': one(TokenKind::RBracket); continue;
        case '&':
        case '|':
        case '~': {
          char second = c == '~' ? '>' : static_cast<char>(c);
          if (p + 1 < end && s[p + 1] == second) {
            TokenKind k = c == '&' ? TokenKind::AndAnd : c == '|' ? TokenKind::OrOr : TokenKind::TildeArrow;
            push(k, {p, 2});
            p += 2;
            continue;
          }
          return fail("unexpected token", {p, 1});
        }
        default: {
          std::size_t w = std::min(utf8_len(c), end - p);
          return fail("unexpected token", {p, w});
        }
      }
    }
  }

  // A string literal starting at the quote at p; on success p moves past it.
  // Only a value that differs from the literal's text is stored.
  bool scan_string(std::size_t& p, std::size_t end) {
    const char* s = text_.data();
    const std::size_t open = p;
    std::string value;
    bool escaped = false;
    std::size_t q = p + 1;
    while (true) {
      if (q >= end) return fail("unexpected token", {open, end - open});
      char c = s[q];
      if (c == '"') break;
      if (c == '\\') {
        if (q + 1 >= end) return fail("unexpected token", {open, q - open});
        escaped = true;
        auto e = static_cast<unsigned char>(s[q + 1]);
        std::size_t w = std::min(utf8_len(e), end - (q + 1));
        switch (e) {
          case 'n': value.push_back('\n'); break;
          case 'r': value.push_back('\r'); break;
          case 't': value.push_back('\t'); break;
          default: value.append(s + q + 1, w); break;
        }
        q += 1 + w;
        continue;
      }
      // Copy the plain run up to the next quote or backslash in one go.
      std::size_t r = q + 1;
      while (r < end && s[r] != '"' && s[r] != '\\') ++r;
      value.append(s + q, r - q);
      q = r;
    }
    std::uint64_t index = 0;
    if (escaped) {
      list_.escaped_.push_back(std::move(value));
      index = list_.escaped_.size();
    }
    push(TokenKind::String, {open, q + 1 - open}, index);
    p = q + 1;
    return true;
  }

  std::string_view text_;
  TokenList list_;
  Token* out_ = nullptr;  // the next free slot in list_'s buffer
  Token* cap_ = nullptr;  // the end of that buffer
  // The indentation stack: each open level's width and, above the bottom
  // one, the index of the Indent token that opened it.
  struct Level {
    std::size_t width = 0;
    std::size_t opener = 0;
  };
  std::vector<Level> levels_{Level{}};
  LexError error_;
};

}  // namespace detail

std::expected<TokenList, LexError> tokenize(std::string_view text) {
  return detail::Lexer(text).run();
}

}  // namespace vesk::lex
