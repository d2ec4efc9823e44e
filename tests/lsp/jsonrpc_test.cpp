/*
 * Tests the JSON-RPC message decoder and encoders and the strict JSON reader, mostly as tables of
 * cases checked in a loop. Each decode case names the outcome expected: a Request, Notification or
 * Response alternative, or a failure whose error code separates parse errors from invalid
 * requests. Each reader case gives the compact dump expected, or none when the text must be
 * rejected. Number cases check that values beyond a double's range become zero or the largest
 * finite double with the sign kept, and one case feeds 200000 nested brackets as params.
 */
#include "lsp/json_value.h"
#include "lsp/jsonrpc.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vesk::lsp {
namespace {

// Folds the three variant alternatives and the two failure codes into one value, so a single table
// covers successes and errors alike.
enum class Shape { Request, Notification, Response, ParseError, InvalidRequest };

struct DecodeCase {
  std::string_view body;
  Shape shape;
};

TEST(JsonRpc, DecodesMessageShapes) {
  // A null id still makes a Request, and out-of-range numbers in params still decode. Truncated or
  // empty bodies and the two bodies with escaped raw bytes, one inside a string and one after the
  // closing brace, must be parse errors. Valid JSON that is not a proper message must be an
  // invalid request: an array or string, a missing or wrong jsonrpc, a fractional or array id, a
  // non-string method, a repeated id, neither method nor result, or both result and error.
  const DecodeCase cases[] = {
      {.body = R"({"jsonrpc":"2.0","id":1,"method":"m"})", .shape = Shape::Request},
      {.body = R"({"jsonrpc":"2.0","id":"a","method":"m","params":[]})", .shape = Shape::Request},
      {.body = R"({"jsonrpc":"2.0","id":null,"method":"m"})", .shape = Shape::Request},
      {.body = R"({"jsonrpc":"2.0","method":"m","params":5})", .shape = Shape::Notification},
      {.body = R"({"jsonrpc":"2.0","method":"m","params":[1e-400,-1e400]})", .shape = Shape::Notification},
      {.body = R"({"jsonrpc":"2.0","id":1,"result":null})", .shape = Shape::Response},
      {.body = R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"m"}})", .shape = Shape::Response},
      {.body = R"({"jsonrpc":"2.0","id":1,"method":"m")", .shape = Shape::ParseError},
      {.body = "", .shape = Shape::ParseError},
      {.body = "{\"jsonrpc\":\"2.0\",\"method\":\"m\",\"params\":\"\xff\"}", .shape = Shape::ParseError},
      {.body = "{\"jsonrpc\":\"2.0\",\"method\":\"m\"}\xc3", .shape = Shape::ParseError},
      {.body = R"([1,2])", .shape = Shape::InvalidRequest},
      {.body = R"("text")", .shape = Shape::InvalidRequest},
      {.body = R"({})", .shape = Shape::InvalidRequest},
      {.body = R"({"id":1,"method":"m"})", .shape = Shape::InvalidRequest},
      {.body = R"({"jsonrpc":"1.0","id":1,"method":"m"})", .shape = Shape::InvalidRequest},
      {.body = R"({"jsonrpc":"2.0","id":1.5,"method":"m"})", .shape = Shape::InvalidRequest},
      {.body = R"({"jsonrpc":"2.0","id":[1],"method":"m"})", .shape = Shape::InvalidRequest},
      {.body = R"({"jsonrpc":"2.0","id":1,"method":5})", .shape = Shape::InvalidRequest},
      {.body = R"({"jsonrpc":"2.0","id":1,"id":2,"method":"m"})", .shape = Shape::InvalidRequest},
      {.body = R"({"jsonrpc":"2.0","id":1})", .shape = Shape::InvalidRequest},
      {.body = R"({"jsonrpc":"2.0","id":1,"result":1,"error":{}})", .shape = Shape::InvalidRequest},
  };
  for (const DecodeCase& c : cases) {
    const auto message = decode_message(c.body);
    Shape got;
    if (!message) {
      // Every failure other than a parse error maps to InvalidRequest, so the check on the next
      // line is what catches any third error code.
      got = message.error().code == error_code::kParseError ? Shape::ParseError : Shape::InvalidRequest;
      EXPECT_TRUE(message.error().code == error_code::kParseError || message.error().code == error_code::kInvalidRequest);
    } else if (std::holds_alternative<Request>(*message)) {
      got = Shape::Request;
    } else if (std::holds_alternative<Notification>(*message)) {
      got = Shape::Notification;
    } else {
      got = Shape::Response;
    }
    // The body is streamed so that a failure names the case that produced it.
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.shape)) << c.body;
  }
}

TEST(JsonRpc, DeeplyNestedParamsDoNotExhaustTheStack) {
  std::string body = R"({"jsonrpc":"2.0","method":"m","params":)";
  // Builds params as an array nested 200000 deep, then closes the object; the message must still
  // decode as a notification.
  body += std::string(200000, '[') + std::string(200000, ']') + "}";
  const auto message = decode_message(body);
  ASSERT_TRUE(message.has_value());
  EXPECT_TRUE(std::holds_alternative<Notification>(*message));
}

// Encoded responses carry jsonrpc, id, then result or error, with the id copied as given, whether
// string, number or null. An error object gets a data member only when data was set: the
// method-not-found case has one, the parse-error case has none.
TEST(JsonRpc, EncodesResponsesWithTheirIds) {
  EXPECT_EQ(encode_result(Json("a"), nullptr), R"({"jsonrpc":"2.0","id":"a","result":null})");
  RpcError e = RpcError::method_not_found();
  e.data = "x/y";
  EXPECT_EQ(encode_error(Json(3), e),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found","data":"x/y"}})");
  EXPECT_EQ(encode_error(Json(nullptr), RpcError::parse_error()),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
}

}  // namespace
}  // namespace vesk::lsp

namespace vesk::lsp {
namespace {

// One reader case: the input text and the compact dump expected after parsing it.
struct JsonCase {
  std::string_view text;
  std::optional<std::string_view> dump;  // none: rejected
};

TEST(JsonReader, ReadsStrictJson) {
  // Whitespace is dropped, and 1e2 dumps as 100.0, so exponent forms stay floating point. The
  // largest unsigned and smallest signed 64-bit integers round-trip exactly, while one more than
  // the unsigned maximum becomes a double. Repeated keys are kept in input order. Rejected inputs
  // include a trailing comma, a missing colon, a non-string key, a leading zero, a trailing dot, a
  // lone minus, a truncated literal, a raw tab inside a string, an unknown escape, lone surrogate
  // escapes, an unterminated string, trailing data, unclosed arrays and an escaped byte sequence.
  const JsonCase cases[] = {
      {.text = R"( {"a" : [1, -2, 3.5, 1e2, true, false, null, "x"]} )", .dump = R"({"a":[1,-2,3.5,100.0,true,false,null,"x"]})"},
      {.text = R"("\"\\\/\b\f\n\r\t\u00e9\ud834\udd1e")", .dump = "\"\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xF0\x9D\x84\x9E\""},
      {.text = "18446744073709551615", .dump = "18446744073709551615"},
      {.text = "-9223372036854775808", .dump = "-9223372036854775808"},
      {.text = "18446744073709551616", .dump = "1.8446744073709552e+19"},
      {.text = R"({"k":1,"k":2})", .dump = R"({"k":1,"k":2})"},
      {.text = R"({"a":{"b":[1,{"c":2},{}],"d":{"e":[]}},"f":[{"g":3,"g":4},5],"h":{}})",
       .dump = R"({"a":{"b":[1,{"c":2},{}],"d":{"e":[]}},"f":[{"g":3,"g":4},5],"h":{}})"},
      {.text = "[]", .dump = "[]"},
      {.text = "{}", .dump = "{}"},
      {.text = "", .dump = std::nullopt},
      {.text = "[1,]", .dump = std::nullopt},
      {.text = "{\"a\" 1}", .dump = std::nullopt},
      {.text = "{1:2}", .dump = std::nullopt},
      {.text = "01", .dump = std::nullopt},
      {.text = "1.", .dump = std::nullopt},
      {.text = "-", .dump = std::nullopt},
      {.text = "tru", .dump = std::nullopt},
      {.text = "\"a\tb\"", .dump = std::nullopt},
      {.text = R"("\x")", .dump = std::nullopt},
      {.text = R"("\ud834")", .dump = std::nullopt},
      {.text = R"("\udd1e")", .dump = std::nullopt},
      {.text = "\"unterminated", .dump = std::nullopt},
      {.text = "[1] 2", .dump = std::nullopt},
      {.text = "[[[", .dump = std::nullopt},
      {.text = "\"\xED\xA0\x80\"", .dump = std::nullopt},
  };
  for (const JsonCase& c : cases) {
    const auto parsed = parse_json(c.text);
    // ASSERT ends the test at the first wrong accept or reject. The check below then runs only on
    // values that parsed.
    ASSERT_EQ(parsed.has_value(), c.dump.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(parsed->dump(), *c.dump) << c.text;
    }
  }
}

struct NumberCase {
  std::string text;
  double value;
};

// Values too small become zero with their sign, so -1e-400 gives -0.0. 2.4e-324 is under half of
// the smallest denormal and rounds to zero, while 4.9e-324 gives exactly that denormal. Values too
// large become plus or minus the largest finite double rather than infinity, including
// 1.7976931348623159e308, which lies just above it. A 1 followed by 400 zeros with e-100 gives
// 1e300, so digits and exponent are combined before the result is clamped.
TEST(JsonReader, NumbersBeyondADoubleTakeTheNearestFiniteValue) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const NumberCase cases[] = {
      {.text = "1e-400", .value = 0.0},
      {.text = "-1e-400", .value = -0.0},
      {.text = "2.4e-324", .value = 0.0},
      {.text = "4.9e-324", .value = std::numeric_limits<double>::denorm_min()},
      {.text = "1e-99999999999999999999", .value = 0.0},
      {.text = "0." + std::string(500, '0') + "1", .value = 0.0},
      {.text = "0." + std::string(500, '0') + "1e100", .value = 0.0},
      {.text = "0e99999999999999999999", .value = 0.0},
      {.text = "1e400", .value = kMax},
      {.text = "-1E+400", .value = -kMax},
      {.text = "1.7976931348623159e308", .value = kMax},
      {.text = "1e99999999999999999999", .value = kMax},
      {.text = "1" + std::string(400, '0'), .value = kMax},
      {.text = "-1" + std::string(500, '0') + "e-100", .value = -kMax},
      {.text = "1" + std::string(400, '0') + "e-100", .value = 1e300},
  };
  for (const NumberCase& c : cases) {
    // Wrapping each number in an array parses it as element 0 of a top-level value.
    const auto parsed = parse_json("[" + c.text + "]");
    ASSERT_TRUE(parsed.has_value()) << c.text;
    const Json& number = (*parsed)[0];
    // Even digit-only text such as a 1 followed by 400 zeros must come back as a float, not an
    // integer.
    ASSERT_TRUE(number.is_number_float()) << c.text;
    const double got = number.get<double>();
    EXPECT_EQ(got, c.value) << c.text;
    // EXPECT_EQ treats 0.0 and -0.0 as equal, so the sign is compared separately.
    EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.text;
  }
}

}  // namespace
}  // namespace vesk::lsp
