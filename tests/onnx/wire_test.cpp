// The wire format underneath the model reader: varints and fields, on
// inputs that end in the wrong place or lie about their length.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "onnx/wire.h"
#include "support/onnx_bytes.h"

namespace vesk::onnx {
namespace {

using namespace vesk::testing::onnx_bytes;

std::string bytes(std::initializer_list<unsigned char> list) { return std::string(list.begin(), list.end()); }

struct VarintCase {
  std::string name;
  std::string input;
  std::optional<std::uint64_t> value;  // none: the read fails
  std::size_t rest = 0;                // bytes left after the varint
};

TEST(ReadVarint, DecodesAndRejects) {
  const VarintCase cases[] = {
      {.name = "no bytes", .input = "", .value = std::nullopt},
      {.name = "one byte", .input = bytes({0x05, 0xAA}), .value = 5, .rest = 1},
      {.name = "two bytes, low group first", .input = bytes({0xAC, 0x02}), .value = 300},
      {.name = "continuation pending at the end", .input = bytes({0x80, 0x80}), .value = std::nullopt},
      {.name = "redundant zero groups are fine", .input = bytes({0x81, 0x80, 0x00}), .value = 1},
      {.name = "ten bytes: -1", .input = varint(~0ULL), .value = ~0ULL},
      {.name = "tenth byte gives bit 63 only, its other bits dropped",
       .input = bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F, 0x33}),
       .value = 1ULL << 63,
       .rest = 1},
      {.name = "tenth byte with an even value gives no bit 63",
       .input = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
       .value = (1ULL << 63) - 1},
      {.name = "eleven bytes: the tenth asks for more",
       .input = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x01}),
       .value = std::nullopt},
  };
  for (const VarintCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = read_varint(c.input);
    ASSERT_EQ(got.has_value(), c.value.has_value());
    if (!got) continue;
    EXPECT_EQ(got->value, *c.value);
    EXPECT_EQ(got->rest.size(), c.rest);
  }
}

// What read_proto_field gives, flattened for comparison.
struct FieldView {
  std::string kind;  // varint, length, skipped, stop
  std::uint32_t number = 0;
  std::string bytes;  // the varint's bytes or the payload
  std::size_t rest = 0;
  friend bool operator==(const FieldView&, const FieldView&) = default;
};

FieldView view(const ProtoField& f) {
  return std::visit(
      [](const auto& x) -> FieldView {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, VarintField>) return {"varint", x.number, std::string(x.value), x.rest.size()};
        if constexpr (std::is_same_v<T, LengthField>) return {"length", x.number, std::string(x.payload), x.rest.size()};
        if constexpr (std::is_same_v<T, SkippedField>) return {"skipped", x.number, "", x.rest.size()};
        return {"stop", 0, "", 0};
      },
      f);
}

std::ostream& operator<<(std::ostream& os, const FieldView& f) {
  return os << f.kind << " #" << f.number << " [" << f.bytes.size() << " bytes] rest " << f.rest;
}

const FieldView kStop{"stop", 0, "", 0};

struct FieldCase {
  std::string name;
  std::string input;
  FieldView want;
};

std::vector<FieldCase> field_cases() {
  return {
      {"empty", "", kStop},
      {"varint keeps its bytes as written", key(3, 0) + bytes({0x96, 0x01}) + "z", {"varint", 3, bytes({0x96, 0x01}), 1}},
      {"varint cut short", key(3, 0) + bytes({0x96}), kStop},
      {"fixed 64", key(4, 1) + std::string(8, 'a') + "z", {"skipped", 4, "", 1}},
      {"fixed 64 cut short", key(4, 1) + std::string(7, 'a'), kStop},
      {"fixed 32", key(5, 5) + std::string(4, 'a'), {"skipped", 5, "", 0}},
      {"fixed 32 cut short", key(5, 5) + std::string(3, 'a'), kStop},
      {"length-delimited", field(7, "abc") + "zz", {"length", 7, "abc", 2}},
      {"empty payload", field(7, ""), {"length", 7, "", 0}},
      {"length beyond the bytes left", key(7, 2) + varint(4) + "abc", kStop},
      {"length of 2^63", key(7, 2) + varint(1ULL << 63) + "abc", kStop},
      {"length cut short", key(7, 2) + bytes({0x80}), kStop},
      {"start group", key(7, 3) + "abc", kStop},
      {"end group", key(7, 4), kStop},
      {"wire type 6", key(7, 6) + "abc", kStop},
      {"wire type 7", key(7, 7) + "abc", kStop},
      {"key of 11 bytes", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x01}), kStop},
      {"field number keeps its low 32 bits", field((1ULL << 32) + 7, "g"), {"length", 7, "g", 0}},
      // Field number 0 is malformed whatever the wire type and however many
      // bytes the key takes; only its low 32 bits being 0 is no field 0.
      {"field 0, a zero byte", bytes({0x00, 0x00}), kStop},
      {"field 0, fixed 64", bytes({0x01}) + std::string(8, 'a'), kStop},
      {"field 0, length-delimited", bytes({0x02, 0x00}), kStop},
      {"field 0, fixed 32", bytes({0x05}) + std::string(4, 'a'), kStop},
      {"field 0 in a two-byte key", bytes({0x80, 0x00, 0x00}), kStop},
      {"field 0 in a ten-byte key", bytes({0x82, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x00}), kStop},
      {"field 1, the smallest there is", bytes({0x08, 0x00}), {"varint", 1, bytes({0x00}), 0}},
      {"field 2^32 is no field 0", field(1ULL << 32, "g"), {"length", 0, "g", 0}},
      // The longest head there is: a ten-byte key and a ten-byte length (3,
      // with redundant groups), then a payload longer than the head.
      {"ten-byte key and ten-byte length",
       varint(((1ULL << 60) + 7) << 3 | 2) + bytes({0x83, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}) +
           "abc" + std::string(30, 'z'),
       {"length", 7, "abc", 30}},
      {"a payload far longer than a head", field(9, std::string(1000, 'p')) + "z", {"length", 9, std::string(1000, 'p'), 1}},
  };
}

TEST(ReadProtoField, EachWireType) {
  for (const FieldCase& c : field_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view(read_proto_field(c.input)), c.want);
  }
}

// A reader that holds only the first kMaxFieldHead bytes of a message (a
// window onto a file) decides every field as one that holds all of it.
TEST(ReadFieldHead, AWindowOntoTheMessageDecidesAsTheWholeMessage) {
  for (const FieldCase& c : field_cases()) {
    SCOPED_TRACE(c.name);
    const auto head = read_field_head(std::string_view(c.input).substr(0, kMaxFieldHead), c.input.size());
    ASSERT_EQ(head.has_value(), c.want.kind != "stop");
    if (!head) continue;
    EXPECT_EQ(head->number, c.want.number);
    EXPECT_EQ(head->size + head->payload_size, c.input.size() - c.want.rest) << "where the next field starts";
    if (c.want.kind != "skipped") {
      EXPECT_EQ(head->payload_size, c.want.bytes.size());
    }
  }
}

TEST(ReadFieldHead, BytesPastTheMessageAreNotLookedAt) {
  // The message ends inside or before the value's varint or its length; the
  // byte that would complete it belongs to what follows the message.
  EXPECT_EQ(read_field_head(key(3, 0) + bytes({0x96, 0x01}), 2), std::nullopt);
  EXPECT_EQ(read_field_head(varint_field(3, 5), 1), std::nullopt);
  EXPECT_EQ(read_field_head(key(7, 2) + bytes({0x83, 0x00}) + "abc", 2), std::nullopt);
  // The length counts against what the message has left, not the bytes given.
  EXPECT_EQ(read_field_head(field(7, "abc") + "zz", 4), std::nullopt);
  const auto head = read_field_head(field(7, "abc") + "zz", 5);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->payload_size, 3u);
}

}  // namespace
}  // namespace vesk::onnx
