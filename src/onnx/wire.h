#pragma once

// The protobuf binary wire format, read in place: every result views the
// bytes it was given, nothing is copied or allocated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace vesk::onnx {

// A decoded varint and the bytes after it.
struct Varint {
  std::uint64_t value = 0;
  std::string_view rest;
};

// Base-128, least significant group first, at most 10 bytes; the 10th byte
// gives only bit 63. None when the bytes run out mid-varint or a 10th byte
// still asks for more.
std::optional<Varint> read_varint(std::string_view bytes);

// A field of wire type 0: the varint's bytes as they stand in the input.
struct VarintField {
  std::uint32_t number = 0;
  std::string_view value;
  std::string_view rest;
};

// A field of wire type 2: its payload (a nested message or a string).
struct LengthField {
  std::uint32_t number = 0;
  std::string_view payload;
  std::string_view rest;
};

// A fixed-width field (wire type 1 or 5), passed over.
struct SkippedField {
  std::uint32_t number = 0;
  std::string_view rest;
};

// The message ends here: at its true end, at malformed bytes (field number 0
// among them), or at a group or an undefined wire type.
struct Stop {};

using ProtoField = std::variant<VarintField, LengthField, SkippedField, Stop>;

// What comes before a field's payload, and how long the payload is. For
// wire type 0 the payload is the value's varint; for 1 and 5 the 8 or 4
// bytes passed over; for 2 the bytes the length names.
struct FieldHead {
  std::uint32_t number = 0;
  std::uint8_t wire_type = 0;      // 0, 1, 2 or 5
  std::uint8_t size = 0;           // the key, and for wire type 2 the length too
  std::uint64_t payload_size = 0;  // never more than the message has left
};

// A head never takes more than two varints.
inline constexpr std::size_t kMaxFieldHead = 20;

namespace detail {
// read_field_head for any head.
std::optional<FieldHead> read_any_field_head(std::string_view bytes, std::uint64_t left);
}  // namespace detail

// Decodes the head of the field at the start of a message that has `left`
// bytes from there on, of which `bytes` holds at least the first min(left,
// kMaxFieldHead) (bytes past `left` are not looked at). So a reader that has
// only a window onto the message decides exactly as one that holds all of
// it. None is a stop. A key whose field number (key >> 3) is 0 is malformed:
// no encoder writes one, and a file of zeros would otherwise read as a field
// every two bytes. Other field numbers keep their low 32 bits only, which is
// how they are compared.
inline std::optional<FieldHead> read_field_head(std::string_view bytes, std::uint64_t left) {
  // Most fields have a one-byte key (field numbers 1 to 15) and a one-byte
  // value or length: decided inline, a walk over a run of them makes no call.
  if (bytes.size() >= 2 && left >= 2) {
    const auto key = static_cast<std::uint8_t>(bytes[0]);
    const auto second = static_cast<std::uint8_t>(bytes[1]);
    if (key >= 8 && key < 0x80 && second < 0x80) {
      const auto number = static_cast<std::uint32_t>(key >> 3);
      if ((key & 7) == 0) return FieldHead{number, 0, 1, 1};
      if ((key & 7) == 2 && second <= left - 2) return FieldHead{number, 2, 2, second};
    }
  }
  return detail::read_any_field_head(bytes, left);
}

// Reads the field at the start of `bytes`, as read_field_head decides.
ProtoField read_proto_field(std::string_view bytes);

// The bytes after a field; empty after a stop.
std::string_view rest_of(const ProtoField& field);

// The payload of the first length-delimited field `number` of a message, or
// none when the message has none before its end or a stop.
std::optional<std::string_view> find_first_field(std::string_view message, std::uint32_t number);

}  // namespace vesk::onnx
