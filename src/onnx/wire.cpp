#include "onnx/wire.h"

#include <cstddef>

namespace vesk::onnx {

std::optional<Varint> read_varint(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == bytes.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (i == 9) {
      // Only bit 63 is left to fill; the byte's other bits are dropped.
      if ((byte & 0x80) != 0) return std::nullopt;
      value |= static_cast<std::uint64_t>(byte & 1) << 63;
      return Varint{value, bytes.substr(10)};
    }
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return Varint{value, bytes.substr(i + 1)};
  }
  return std::nullopt;  // not reached: the 10th byte always decides
}

ProtoField read_proto_field(std::string_view bytes) {
  const auto key = read_varint(bytes);
  if (!key) return Stop{};
  const auto number = static_cast<std::uint32_t>(key->value >> 3);
  const std::string_view rest = key->rest;
  switch (key->value & 7) {
    case 0: {
      const auto value = read_varint(rest);
      if (!value) return Stop{};
      const std::size_t length = rest.size() - value->rest.size();
      return VarintField{number, rest.substr(0, length), value->rest};
    }
    case 1:
      if (rest.size() < 8) return Stop{};
      return SkippedField{number, rest.substr(8)};
    case 5:
      if (rest.size() < 4) return Stop{};
      return SkippedField{number, rest.substr(4)};
    case 2: {
      const auto length = read_varint(rest);
      // Compared as 64-bit values: a hostile length is never narrowed first.
      if (!length || length->value > length->rest.size()) return Stop{};
      const auto size = static_cast<std::size_t>(length->value);
      return LengthField{number, length->rest.substr(0, size), length->rest.substr(size)};
    }
    default:
      return Stop{};
  }
}

std::string_view rest_of(const ProtoField& field) {
  if (const auto* f = std::get_if<VarintField>(&field)) return f->rest;
  if (const auto* f = std::get_if<LengthField>(&field)) return f->rest;
  if (const auto* f = std::get_if<SkippedField>(&field)) return f->rest;
  return {};
}

std::optional<std::string_view> find_first_field(std::string_view message, std::uint32_t number) {
  for (;;) {
    const ProtoField field = read_proto_field(message);
    if (std::holds_alternative<Stop>(field)) return std::nullopt;
    if (const auto* f = std::get_if<LengthField>(&field); f && f->number == number) {
      return f->payload;
    }
    message = rest_of(field);
  }
}

}  // namespace vesk::onnx
