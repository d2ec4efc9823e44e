#include "lex/lexer.h"

#include "lex/unicode.h"

#include <cstring>
#include <string>

namespace vesk::lex {

namespace {

constexpr std::uint64_t kMaxU64 = 18446744073709551615ull;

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

bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(unsigned char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); }

bool keyword(std::string_view w, TokenKind& kind) {
  switch (w.size()) {
    case 2:
      if (w == "if") return kind = TokenKind::KwIf, true;
      return false;
    case 3:
      if (w == "val") return kind = TokenKind::KwVal, true;
      if (w == "mut") return kind = TokenKind::KwMut, true;
      return false;
    case 4:
      if (w == "cell") return kind = TokenKind::KwCell, true;
      if (w == "type") return kind = TokenKind::KwType, true;
      if (w == "else") return kind = TokenKind::KwElse, true;
      return false;
    case 5:
      if (w == "yield") return kind = TokenKind::KwYield, true;
      if (w == "while") return kind = TokenKind::KwWhile, true;
      return false;
    case 6:
      if (w == "import") return kind = TokenKind::KwImport, true;
      if (w == "extern") return kind = TokenKind::KwExtern, true;
      if (w == "layout") return kind = TokenKind::KwLayout, true;
      if (w == "render") return kind = TokenKind::KwRender, true;
      return false;
    case 9:
      if (w == "invariant") return kind = TokenKind::KwInvariant, true;
      return false;
    default:
      return false;
  }
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::expected<std::vector<Token>, LexError> run() {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    out_.reserve(n / 3 + 16);
    std::size_t line = 0;
    while (line < n) {
      const void* lf = std::memchr(s + line, '\n', n - line);
      std::size_t text_end = lf ? static_cast<const char*>(lf) - s : n;
      std::size_t next = lf ? text_end + 1 : n;
      if (!lex_line(line, text_end, next)) return std::unexpected(std::move(error_));
      line = next;
    }
    for (std::size_t i = 1; i < indents_.size(); ++i) push(TokenKind::Dedent, {n, 0});
    push(TokenKind::Eof, {n, 0});
    return std::move(out_);
  }

 private:
  void push(TokenKind kind, Span span) { out_.emplace_back(Token{kind, span, {}, 0}); }

  bool fail(std::string message, Span span) {
    error_ = LexError{std::move(message), span};
    return false;
  }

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
    return true;
  }

  bool indent_to(std::size_t width, std::size_t line_start, Span whole) {
    std::size_t top = indents_.back();
    if (width > top) {
      indents_.push_back(width);
      push(TokenKind::Indent, {line_start, width});
    } else if (width < top) {
      while (!indents_.empty() && indents_.back() != width) {
        indents_.pop_back();
        push(TokenKind::Dedent, {line_start, width});
      }
      if (indents_.empty()) return fail("inconsistent indentation", whole);
    }
    return true;
  }

  // The raw scanner over one code part [p, end).
  bool scan(std::size_t p, std::size_t end) {
    const char* s = text_.data();
    auto one = [&](TokenKind k) __attribute__((always_inline)) {
      push(k, {p, 1});
      p += 1;
    };
    auto pair_or = [&](char second, TokenKind two, TokenKind single) __attribute__((always_inline)) {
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
        std::string_view word(s + p, q - p);
        TokenKind kind;
        if (keyword(word, kind)) {
          push(kind, {p, q - p});
        } else {
          out_.push_back(Token{TokenKind::Ident, {p, q - p}, std::string(word), 0});
        }
        p = q;
        continue;
      }
      if (c >= '0' && c <= '9') {
        std::size_t q = p;
        std::uint64_t v = 0;
        bool overflow = false;
        while (q < end && s[q] >= '0' && s[q] <= '9') {
          std::uint64_t d = static_cast<std::uint64_t>(s[q] - '0');
          if (v > (kMaxU64 - d) / 10) overflow = true;
          else v = v * 10 + d;
          ++q;
        }
        if (overflow) return fail("invalid integer literal", {p, q - p});
        out_.push_back(Token{TokenKind::Int, {p, q - p}, {}, v});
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
  bool scan_string(std::size_t& p, std::size_t end) {
    const char* s = text_.data();
    const std::size_t open = p;
    std::string value;
    std::size_t q = p + 1;
    while (true) {
      if (q >= end) return fail("unexpected token", {open, end - open});
      char c = s[q];
      if (c == '"') break;
      if (c == '\\') {
        if (q + 1 >= end) return fail("unexpected token", {open, q - open});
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
    out_.push_back(Token{TokenKind::String, {open, q + 1 - open}, std::move(value), 0});
    p = q + 1;
    return true;
  }

  std::string_view text_;
  std::vector<Token> out_;
  std::vector<std::size_t> indents_{0};
  LexError error_;
};

}  // namespace

std::expected<std::vector<Token>, LexError> tokenize(std::string_view text) {
  return Lexer(text).run();
}

}  // namespace vesk::lex
