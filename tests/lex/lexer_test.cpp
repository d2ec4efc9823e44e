/*
 * Checks `tokenize` by turning each result into one compact string and comparing it with an
 * expected string. `show` turns a token list or the first error into that string, so each case is
 * a single string comparison. Three tables feed the loops. The layout table covers newlines,
 * indentation, comments, tabs and odd whitespace. The scanner table covers keywords, operators,
 * integers, strings and stray bytes. The mixed table covers ordinary and unusual lines side by
 * side. Two further tests check the error's display text and a 3000-level indentation run.
 */
#include "lex/lexer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace vesk::lex {
namespace {

// Compact form: each token as Kind(payload)@offset+length, separated by spaces;
// an error as "error: message @offset+length".
std::string show(std::string_view text) {
  // The result is either a token list, whose `text(t)` gives a token's payload, or an error
  // carrying a message and a byte span.
  auto r = tokenize(text);
  std::ostringstream os;
  if (!r) {
    // On failure only the error is rendered and no tokens are shown. For example, ";" gives
    // "error: unexpected token @0+1".
    os << "error: " << r.error().message << " @" << r.error().span.offset << "+" << r.error().span.length;
    return os.str();
  }
  bool first = true;
  for (const Token& t : *r) {
    if (!first) os << ' ';
    first = false;
    os << token_kind_name(t.kind);
    // For a String the payload is the decoded contents, not the source slice. The "string escapes"
    // case expects the escaped characters already unescaped, and the printed length 18 still
    // covers the raw source.
    if (t.kind == TokenKind::Ident || t.kind == TokenKind::String) os << '(' << r->text(t) << ')';
    // An Int prints its parsed value rather than its spelling. So "007" appears as Int(7)@0+3: the
    // value loses the zeros but the span keeps all three bytes.
    if (t.kind == TokenKind::Int) os << '(' << t.value << ')';
    // Every token, including zero-length Newline, Indent of width 0, Dedent and Eof, gets an
    // offset and a length. This lets tables pin exactly where layout tokens sit.
    os << '@' << t.span.offset << '+' << t.span.length;
  }
  return os.str();
}

// `name` is used only as the failure message in the loops, so each failing case can be told apart
// inside one test.
struct Case {
  std::string_view name;
  std::string_view text;
  std::string_view expected;
};

// A Newline is zero-length and sits where the next line begins, or at the end of the text. Eof
// sits at the text's length, e.g. 14 for the blank-and-comment case. An Indent spans the new
// line's spaces. A Dedent is as wide as the line it returns to, so "    d" at 18 gives
// Dedent@18+4. Indentation and tab errors span the whole offending line with its line feed: "
// d\n" at 18 is 4 bytes, hence @18+4.
const Case kLayoutCases[] = {
    {.name = "empty text", .text = "", .expected = "Eof@0+0"},
    {.name = "blank and comment lines", .text = "\n   \n# c\n// d\n", .expected = "Eof@14+0"},
    {.name = "two lines, last without line feed",
     .text = "a\nb",
     .expected = "Ident(a)@0+1 Newline@2+0 Ident(b)@2+1 Newline@3+0 Eof@3+0"},
    {.name = "indent then dedent",
     .text = "x:\n    y\nz",
     .expected = "Ident(x)@0+1 Colon@1+1 Newline@3+0 Indent@3+4 Ident(y)@7+1 Newline@9+0 "
                 "Dedent@9+0 Ident(z)@9+1 Newline@10+0 Eof@10+0"},
    {.name = "text ends inside two levels",
     .text = "a\n  b\n    c\n",
     .expected = "Ident(a)@0+1 Newline@2+0 Indent@2+2 Ident(b)@4+1 Newline@6+0 Indent@6+4 "
                 "Ident(c)@10+1 Newline@12+0 Dedent@12+0 Dedent@12+0 Eof@12+0"},
    {.name = "back to a middle level gives one dedent",
     .text = "a\n    b\n        c\n    d\n",
     .expected = "Ident(a)@0+1 Newline@2+0 Indent@2+4 Ident(b)@6+1 Newline@8+0 Indent@8+8 "
                 "Ident(c)@16+1 Newline@18+0 Dedent@18+4 Ident(d)@22+1 Newline@24+0 Dedent@24+0 "
                 "Eof@24+0"},
    {.name = "back to column zero gives two dedents",
     .text = "a\n    b\n        c\nd",
     .expected = "Ident(a)@0+1 Newline@2+0 Indent@2+4 Ident(b)@6+1 Newline@8+0 Indent@8+8 "
                 "Ident(c)@16+1 Newline@18+0 Dedent@18+0 Dedent@18+0 Ident(d)@18+1 Newline@19+0 "
                 "Eof@19+0"},
    {.name = "width matching no level",
     .text = "a\n    b\n        c\n  d\n",
     .expected = "error: inconsistent indentation @18+4"},
    {.name = "line of spaces and tabs is blank", .text = "a\n \t \n", .expected = "Ident(a)@0+1 Newline@2+0 Eof@6+0"},
    {.name = "tab after code", .text = "a\nb\tc\n", .expected = "error: tabs are not allowed; use spaces @2+4"},
    {.name = "tab inside a comment", .text = "a # \tx", .expected = "error: tabs are not allowed; use spaces @0+6"},
    {.name = "tab inside a string", .text = "\"\t\"\n", .expected = "error: tabs are not allowed; use spaces @0+4"},
    {.name = "carriage returns",
     .text = "a\r\n\r\nb\r\n",
     .expected = "Ident(a)@0+1 Newline@3+0 Ident(b)@5+1 Newline@8+0 Eof@8+0"},
    {.name = "deeper comment line gives indent and dedent but no newline",
     .text = "a\n    # c\nb\n",
     .expected = "Ident(a)@0+1 Newline@2+0 Indent@2+4 Dedent@10+0 Ident(b)@10+1 Newline@12+0 Eof@12+0"},
    {.name = "comment at an outer width closes inner levels",
     .text = "a\n  b\n# c\n",
     .expected = "Ident(a)@0+1 Newline@2+0 Indent@2+2 Ident(b)@4+1 Newline@6+0 Dedent@6+0 Eof@10+0"},
    {.name = "comment at a width matching no level",
     .text = "a\n    b\n  # c\n",
     .expected = "error: inconsistent indentation @8+6"},
    {.name = "slash comment then hash", .text = "x // y # z", .expected = "Ident(x)@0+1 Newline@10+0 Eof@10+0"},
    {.name = "hash then slash comment", .text = "x # y // z", .expected = "Ident(x)@0+1 Newline@10+0 Eof@10+0"},
    {.name = "hash inside a string cuts the string",
     .text = "\"a#b\"",
     .expected = "error: unexpected token @0+2"},
    {.name = "no-break spaces only is blank", .text = "a\n\xC2\xA0\xC2\xA0\n", .expected = "Ident(a)@0+1 Newline@2+0 Eof@7+0"},
    {.name = "no-break space after code", .text = "a \xC2\xA0", .expected = "error: unexpected token @2+2"},
    {.name = "byte-order mark", .text = "\xEF\xBB\xBFval", .expected = "error: unexpected token @0+3"},
};

// Keywords match only whole, case-sensitive words. Operator runs take two characters first from
// the left, so "..." is DotDot then Dot. Integers run up to 18446744073709551615, and one more is
// an error spanning all 20 digits. An escape keeps the character after the backslash, with n, r
// and t giving control characters. A stray byte or an unknown multi-byte sequence is an error
// spanning its bytes. The NUL case builds its string_view with an explicit length because a plain
// literal would stop at the NUL.
const Case kScannerCases[] = {
    {.name = "keywords",
     .text = "import val cell extern type yield mut if else while invariant layout render",
     .expected = "KwImport@0+6 KwVal@7+3 KwCell@11+4 KwExtern@16+6 KwType@23+4 KwYield@28+5 "
                 "KwMut@34+3 KwIf@38+2 KwElse@41+4 KwWhile@46+5 KwInvariant@52+9 KwLayout@62+6 "
                 "KwRender@69+6 Newline@75+0 Eof@75+0"},
    {.name = "keyword prefixes are identifiers",
     .text = "imports if_x valx If",
     .expected = "Ident(imports)@0+7 Ident(if_x)@8+4 Ident(valx)@13+4 Ident(If)@18+2 Newline@20+0 Eof@20+0"},
    {.name = "keyword before a paren", .text = "if(", .expected = "KwIf@0+2 LParen@2+1 Newline@3+0 Eof@3+0"},
    {.name = "two-character operators",
     .text = "-> ~> :: == != <= >= && || ..",
     .expected = "Arrow@0+2 TildeArrow@3+2 ColonColon@6+2 EqEq@9+2 Neq@12+2 Le@15+2 Ge@18+2 "
                 "AndAnd@21+2 OrOr@24+2 DotDot@27+2 Newline@29+0 Eof@29+0"},
    {.name = "one-character operators",
     .text = "- : = ! < > . + * / , ( ) { } [ ]",
     .expected = "Minus@0+1 Colon@2+1 Eq@4+1 Bang@6+1 Lt@8+1 Gt@10+1 Dot@12+1 Plus@14+1 Star@16+1 "
                 "Slash@18+1 Comma@20+1 LParen@22+1 RParen@24+1 LBrace@26+1 RBrace@28+1 "
                 "LBracket@30+1 RBracket@32+1 Newline@33+0 Eof@33+0"},
    {.name = "longer runs split from the left",
     .text = "... ::: =>",
     .expected = "DotDot@0+2 Dot@2+1 ColonColon@4+2 Colon@6+1 Eq@8+1 Gt@9+1 Newline@10+0 Eof@10+0"},
    {.name = "range", .text = "1..5", .expected = "Int(1)@0+1 DotDot@1+2 Int(5)@3+1 Newline@4+0 Eof@4+0"},
    {.name = "largest integer",
     .text = "18446744073709551615",
     .expected = "Int(18446744073709551615)@0+20 Newline@20+0 Eof@20+0"},
    {.name = "integer too large", .text = "x 18446744073709551616", .expected = "error: invalid integer literal @2+20"},
    {.name = "leading zeros", .text = "007", .expected = "Int(7)@0+3 Newline@3+0 Eof@3+0"},
    {.name = "digits then letters", .text = "12ab", .expected = "Int(12)@0+2 Ident(ab)@2+2 Newline@4+0 Eof@4+0"},
    {.name = "string escapes",
     .text = R"("\"\\\n\r\t\x\q\0")",
     .expected = "String(\"\\\n\r\tx" "q0)@0+18 Newline@18+0 Eof@18+0"},
    {.name = "escaped multi-byte character", .text = "\"\\\xC3\xA9\"", .expected = "String(\xC3\xA9)@0+5 Newline@5+0 Eof@5+0"},
    {.name = "unterminated string includes trailing spaces", .text = "x \"ab  ", .expected = "error: unexpected token @2+5"},
    {.name = "string ending in a backslash", .text = "\"ab\\", .expected = "error: unexpected token @0+3"},
    {.name = "form feed and carriage return are skipped",
     .text = "a\f\rb",
     .expected = "Ident(a)@0+1 Ident(b)@3+1 Newline@4+0 Eof@4+0"},
    {.name = "lone ampersand", .text = "&", .expected = "error: unexpected token @0+1"},
    {.name = "lone bar", .text = "a | b", .expected = "error: unexpected token @2+1"},
    {.name = "lone tilde", .text = "~", .expected = "error: unexpected token @0+1"},
    {.name = "triple ampersand", .text = "&&&", .expected = "error: unexpected token @2+1"},
    {.name = "semicolon", .text = ";", .expected = "error: unexpected token @0+1"},
    {.name = "vertical tab inside code", .text = "a\vb", .expected = "error: unexpected token @1+1"},
    {.name = "accented letter", .text = "v\xC3\xA1l", .expected = "error: unexpected token @1+2"},
    {.name = "lone e-acute", .text = "\xC3\xA9", .expected = "error: unexpected token @0+2"},
    {.name = "truncated multi-byte sequence", .text = "a \xE2\x82", .expected = "error: unexpected token @2+2"},
    {.name = "stray continuation byte", .text = "\x80", .expected = "error: unexpected token @0+1"},
    {.name = "NUL byte", .text = std::string_view("a\0", 2), .expected = "error: unexpected token @1+1"},
};

// Ordinary lines take a quicker route than lines with escapes, tabs, errors or
// no final line feed, which are handed back whole, also after the line's
// Indent or Dedent tokens were made; both routes must agree.
const Case kMixedLineCases[] = {
    {.name = "escape on an indented line",
     .text = "a:\n    b = \"x\\ty\"\nc\n",
     .expected = "Ident(a)@0+1 Colon@1+1 Newline@3+0 Indent@3+4 Ident(b)@7+1 Eq@9+1 String(x\ty)@11+6 "
                 "Newline@18+0 Dedent@18+0 Ident(c)@18+1 Newline@20+0 Eof@20+0"},
    {.name = "tab in a comment on an indented line",
     .text = "a:\n    b # c\td\n",
     .expected = "error: tabs are not allowed; use spaces @3+12"},
    {.name = "unterminated string after a dedent", .text = "a:\n    b\nc \"open\n", .expected = "error: unexpected token @11+5"},
    {.name = "width between two levels", .text = "a\n  b\n c\n", .expected = "error: inconsistent indentation @6+3"},
    {.name = "slashes in a string, a division and a comment",
     .text = "x = \"a/b\" / 2 // c\n",
     .expected = "Ident(x)@0+1 Eq@2+1 String(a/b)@4+5 Slash@10+1 Int(2)@12+1 Newline@19+0 Eof@19+0"},
    {.name = "indented last line without line feed",
     .text = "x\n    y",
     .expected = "Ident(x)@0+1 Newline@2+0 Indent@2+4 Ident(y)@6+1 Newline@7+0 Dedent@7+0 Eof@7+0"},
    {.name = "carriage return before the line feed",
     .text = "f(1)\r\n",
     .expected = "Ident(f)@0+1 LParen@1+1 Int(1)@2+1 RParen@3+1 Newline@6+0 Eof@6+0"},
    {.name = "many leading zeros", .text = "x = 00000000000000000000000042\n", .expected = "Ident(x)@0+1 Eq@2+1 Int(42)@4+26 Newline@31+0 Eof@31+0"},
    {.name = "comment line closes and reopens a level",
     .text = "a:\n    b\n# c\n    d\n",
     .expected = "Ident(a)@0+1 Colon@1+1 Newline@3+0 Indent@3+4 Ident(b)@7+1 Newline@9+0 Dedent@9+0 "
                 "Indent@13+4 Ident(d)@17+1 Newline@19+0 Dedent@19+0 Eof@19+0"},
};

// Runs every case even after one fails, with the case name attached to each mismatch.
TEST(Lexer, Layout) {
  for (const Case& c : kLayoutCases) EXPECT_EQ(show(c.text), c.expected) << c.name;
}

TEST(Lexer, Scanner) {
  for (const Case& c : kScannerCases) EXPECT_EQ(show(c.text), c.expected) << c.name;
}

TEST(Lexer, OrdinaryAndUnusualLinesMix) {
  for (const Case& c : kMixedLineCases) EXPECT_EQ(show(c.text), c.expected) << c.name;
}

TEST(Lexer, ErrorDisplay) {
  auto r = tokenize(";");
  // An error is required here, since `display` exists only on the error side of the result.
  ASSERT_FALSE(r);
  // The displayed form adds the "lex error: " prefix and leaves out the span.
  EXPECT_EQ(r.error().display(), "lex error: unexpected token");
}

// Deep indentation and long lines stay linear and never overflow anything.
TEST(Lexer, EndlessIndentation) {
  std::string text;
  // Line i has i leading spaces, so each line is one level deeper than the one before, up to width
  // 2999. The text is about 4.5 million bytes: 4,498,500 spaces plus two bytes per line.
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<std::size_t>(i), ' ') + "a\n";
  auto r = tokenize(text);
  ASSERT_TRUE(r);
  // The token list must end in Eof even after 2999 Dedents are emitted at end of text.
  EXPECT_EQ(r->back().kind, TokenKind::Eof);
  // Per line an Ident and a Newline, an Indent for every line but the first,
  // a Dedent for each of those at the end, then Eof.
  EXPECT_EQ(r->size(), 3000u * 2 + 2999u * 2 + 1u);
}

}  // namespace
}  // namespace vesk::lex
