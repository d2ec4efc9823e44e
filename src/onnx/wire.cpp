/*
 * Decodes the protobuf wire format in place. read_varint underlies read_any_field_head, the slow
 * path that read_field_head falls back to. read_proto_field turns a head into a field variant that
 * views its payload and the bytes after it. rest_of and find_first_field then walk a message one
 * field at a time until a Stop.
 */
#include "onnx/wire.h"

#include <cstddef>

namespace vesk::onnx {

std::optional<Varint> read_varint(std::string_view bytes) {
  std::uint64_t value = 0;
  // Each byte gives 7 bits, low group first: 0xAC 0x02 gives 0x2C | (2 << 7) = 300 and leaves the
  // bytes after the second one.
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

std::optional<FieldHead> detail::read_any_field_head(std::string_view bytes, std::uint64_t left) {
  // Cutting the view at `left` means a varint that runs past the message's end fails here, as it
  // would with only the message in hand.
  if (bytes.size() > left) bytes = bytes.substr(0, static_cast<std::size_t>(left));
  const auto key = read_varint(bytes);
  if (!key || key->value >> 3 == 0) return std::nullopt;
  FieldHead head;
  head.number = static_cast<std::uint32_t>(key->value >> 3);
  head.wire_type = static_cast<std::uint8_t>(key->value & 7);
  // The key was read from bytes cut to `left`, so this is at most `left`, and `left - head.size`
  // below cannot wrap.
  head.size = static_cast<std::uint8_t>(bytes.size() - key->rest.size());
  switch (head.wire_type) {
    case 0: {
      const auto value = read_varint(key->rest);
      if (!value) return std::nullopt;
      // The payload is the varint's own bytes, not its value: a value of 300 takes 2 bytes, so
      // payload_size is 2.
      head.payload_size = key->rest.size() - value->rest.size();
      return head;
    }
    case 1:
    case 5:
      head.payload_size = head.wire_type == 1 ? 8 : 4;
      if (head.payload_size > left - head.size) return std::nullopt;
      return head;
    case 2: {
      const auto length = read_varint(key->rest);
      if (!length) return std::nullopt;
      // Counts the length varint too: a 1-byte key and a 2-byte length give 3.
      head.size = static_cast<std::uint8_t>(bytes.size() - length->rest.size());
      // Compared as 64-bit values: a hostile length is never narrowed first.
      if (length->value > left - head.size) return std::nullopt;
      head.payload_size = length->value;
      return head;
    }
    default:
      return std::nullopt;
  }
}

ProtoField read_proto_field(std::string_view bytes) {
  // The view is the whole rest of the message, so all of it is what is left.
  const auto head = read_field_head(bytes, bytes.size());
  if (!head) return Stop{};
  // Both fit: the head checked them against the bytes there are.
  const auto size = static_cast<std::size_t>(head->payload_size);
  const std::string_view payload = bytes.substr(head->size, size);
  const std::string_view rest = bytes.substr(head->size + size);
  switch (head->wire_type) {
    case 0:
      return VarintField{head->number, payload, rest};
    case 2:
      return LengthField{head->number, payload, rest};
    default:
      return SkippedField{head->number, rest};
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
    // Only length-delimited fields match; a varint or fixed-width field with the same number is
    // passed over.
    if (const auto* f = std::get_if<LengthField>(&field); f && f->number == number) {
      return f->payload;
    }
    message = rest_of(field);
  }
}

}  // namespace vesk::onnx
