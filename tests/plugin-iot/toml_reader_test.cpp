// The TOML reader's guard against nesting the parser cannot survive: deep
// documents are refused as errors, ordinary ones pass untouched.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "plugin-iot/toml_reader.h"

namespace vesk::iot {
namespace {

// Tests read_toml's nesting guard. Helpers build documents nested through each TOML form: inline
// tables, arrays, dotted keys and table or array-of-tables headers. dotted(n) joins n parts, so
// dotted(3) is "k.k.k". Each form must parse at its deepest allowed level and be refused one level
// deeper, either by the guard's own "exceeded maximum table nesting depth of 256 at line" message
// or by the parser's nested value cap. Ordinary documents dense with dots must pass unchanged, and
// syntax errors must keep the parser's line and column.
std::string dotted(std::size_t parts) {
  std::string key = "k";
  for (std::size_t i = 1; i < parts; ++i) key += ".k";
  return key;
}

// levels inline tables, each keyed by a parts_per_key dotted key, so (2, 2) gives "v = { k.k = {
// k.k = 1 } }" and depth grows as levels times parts.
std::string nested_inline(std::size_t levels, std::size_t parts_per_key) {
  std::string value = "1";
  for (std::size_t i = 0; i < levels; ++i) value = "{ " + dotted(parts_per_key) + " = " + value + " }";
  return "v = " + value + "\n";
}

// `levels` inline tables nested in one another, the innermost holding
// `innermost` ("{}" is itself the innermost table).
std::string inline_tables(std::size_t levels, std::string_view innermost) {
  std::string value(innermost);
  // Starting at 1 for "{}" counts that table as a level, so (2, "{}") gives "v = { k = {} }" while
  // (2, "1") gives "v = { k = { k = 1 } }".
  for (std::size_t i = innermost == "{}" ? 1 : 0; i < levels; ++i) value = "{ k = " + value + " }";
  return "v = " + value + "\n";
}

std::string arrays(std::size_t levels, std::string_view innermost) {
  // arrays(3, "") gives "v = [[[]]]".
  return "v = " + std::string(levels, '[') + std::string(innermost) + std::string(levels, ']') + "\n";
}

TEST(ReadToml, EveryFormNestsTablesAsDeepAsTheLimitAndNoDeeper) {
  constexpr std::string_view kOurs = "exceeded maximum table nesting depth of 256 at line ";
  // The reader's own cap counts the number inside the innermost table or
  // array as one more level.
  constexpr std::string_view kReaders = "Error while parsing value: exceeded maximum nested value depth of 256";
  struct Form {
    std::string_view name;
    std::string (*text)(std::size_t levels);
    std::size_t deepest;
    std::string_view refusal;
  };
  const Form forms[] = {
      {"inline tables", [](std::size_t n) { return inline_tables(n, "{}"); }, kMaxTomlDepth, kOurs},
      {"arrays", [](std::size_t n) { return arrays(n, ""); }, kMaxTomlDepth, kOurs},
      {"dotted key", [](std::size_t n) { return dotted(n + 1) + " = 1\n"; }, kMaxTomlDepth, kOurs},
      {"dotted key of an inline table", [](std::size_t n) { return dotted(n) + " = {}\n"; }, kMaxTomlDepth,
       kOurs},
      {"table header", [](std::size_t n) { return "[" + dotted(n) + "]\n"; }, kMaxTomlDepth, kOurs},
      {"array-of-tables header", [](std::size_t n) { return "[[" + dotted(n) + "]]\n"; }, kMaxTomlDepth, kOurs},
      {"dotted key inside an inline table", [](std::size_t n) { return "v = { " + dotted(n - 1) + " = {} }\n"; },
       kMaxTomlDepth, kOurs},
      {"inline tables around a number", [](std::size_t n) { return inline_tables(n, "1"); }, kMaxTomlDepth - 1,
       kReaders},
      {"arrays around a number", [](std::size_t n) { return arrays(n, "1"); }, kMaxTomlDepth - 1, kReaders},
  };
  for (const Form& form : forms) {
    // Exactly the deepest level must parse, so the limit is neither lower than stated nor off by
    // one.
    const auto deepest = read_toml(form.text(form.deepest));
    EXPECT_TRUE(deepest.has_value()) << form.name << ": " << deepest.error();
    const auto deeper = read_toml(form.text(form.deepest + 1));
    ASSERT_FALSE(deeper.has_value()) << form.name;
    EXPECT_TRUE(deeper.error().starts_with(form.refusal)) << form.name << ": " << deeper.error();
  }
}

TEST(ReadToml, DeepKeysAreRefusedBeforeTheParserSeesThem) {
  struct Case {
    std::string name;
    std::string text;
    bool refused;
  };
  // The header's 200 parts and the key's 57 parts make 200+56 = 256 tables, because the last key
  // part names the value, and this passes. 58 key parts reach 257 and are refused.
  // nested_inline(20, 20) is 400 levels, and an enclosing array does not reset the count of a
  // 300-part key.
  const Case cases[] = {
      {.name = "a huge dotted key", .text = dotted(100000) + " = 1\n", .refused = true},
      {.name = "a huge table header", .text = "[" + dotted(100000) + "]\n", .refused = true},
      {.name = "a huge array-of-tables header", .text = "[[" + dotted(100000) + "]]\n", .refused = true},
      {.name = "header and key add up", .text = "[" + dotted(200) + "]\n" + dotted(58) + " = 1\n", .refused = true},
      {.name = "header and key within the limit", .text = "[" + dotted(200) + "]\n" + dotted(57) + " = 1\n",
       .refused = false},
      {.name = "dotted keys inside nested inline tables add up", .text = nested_inline(20, 20), .refused = true},
      {.name = "dotted keys in arrays of inline tables",
       .text = "v = [" + std::string("{ ") + dotted(300) + " = 1 }]\n", .refused = true},
      {.name = "the reader's own cap on nested values",
       .text = "v = " + std::string(100000, '[') + std::string(100000, ']') + "\n", .refused = true},
  };
  for (const Case& c : cases) {
    const auto read = read_toml(c.text);
    EXPECT_EQ(!read.has_value(), c.refused) << c.name;
    // The 100000-bracket case is stopped by the parser's own cap with its own wording, so only the
    // guard's cases have their prefix checked.
    if (!read && c.name != "the reader's own cap on nested values") {
      EXPECT_TRUE(read.error().starts_with("exceeded maximum table nesting depth of 256 at line "))
          << c.name << ": " << read.error();
    }
  }
}

TEST(ReadToml, OrdinaryDocumentsAreNotMistakenForDeepOnes) {
  // Dots in strings, comments, numbers and dates, and many keys side by side,
  // are no nesting.
  std::string many_dots = "# " + std::string(5000, '.') + "\n";
  // Dots inside comments, literal and basic strings, float lists, fractional seconds, quoted keys
  // and 2000 three-part headers, each with a two-part key, must not count as nesting.
  many_dots += "text = '''\n" + std::string(5000, '.') + "\n'''\n";
  // A multi-line basic string may end with up to two quotes before its closing delimiter, so the
  // value is a."", as checked below.
  many_dots += "quote = \"\"\"a.\"\"\"\"\"\nfloats = [" ;
  for (int i = 0; i < 2000; ++i) many_dots += "1.5, ";
  many_dots += "2.5]\nwhen = 1979-05-27T07:32:00.999Z\n";
  many_dots += "\"a.b.c.d.e.f.g.h.i.j.k.l.m\" = 1\n";
  many_dots += "inline = { x = \"" + std::string(3000, '.') + "\", y.z = { w = 1 } }\n";
  for (int i = 0; i < 2000; ++i) many_dots += "[t" + std::to_string(i) + ".a.b]\nc.d = 1\n";
  many_dots += "[[hardware.registers]]\nname = \"" + std::string(5000, '.') + "\"\n";

  const auto read = read_toml(many_dots);
  ASSERT_TRUE(read.has_value()) << read.error();
  // Reading values back shows the guard left the document's structure intact, not just that
  // parsing succeeded.
  EXPECT_EQ((*read)["inline"]["y"]["z"]["w"].value<std::int64_t>(), 1);
  EXPECT_EQ((*read)["t1999"]["a"]["b"]["c"]["d"].value<std::int64_t>(), 1);
  EXPECT_EQ((*read)["quote"].value<std::string>(), std::string("a.\"\""));
}

TEST(ReadToml, SyntaxErrorsCarryTheReadersTextAndPlace) {
  const auto read = read_toml("a = 1\nb = \n");
  ASSERT_FALSE(read.has_value());
  EXPECT_NE(read.error().find(" at line 2, column "), std::string::npos) << read.error();
}

}  // namespace
}  // namespace vesk::iot
