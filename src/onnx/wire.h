#pragma once

// The protobuf binary wire format, read in place: every result views the
// bytes it was given, nothing is copied or allocated.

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

// The message ends here: at its true end, at malformed bytes, or at a group
// or an undefined wire type.
struct Stop {};

using ProtoField = std::variant<VarintField, LengthField, SkippedField, Stop>;

// Reads the field at the start of `bytes`. Field numbers keep their low 32
// bits only, which is how they are compared.
ProtoField read_proto_field(std::string_view bytes);

// The bytes after a field; empty after a stop.
std::string_view rest_of(const ProtoField& field);

// The payload of the first length-delimited field `number` of a message, or
// none when the message has none before its end or a stop.
std::optional<std::string_view> find_first_field(std::string_view message, std::uint32_t number);

}  // namespace vesk::onnx
