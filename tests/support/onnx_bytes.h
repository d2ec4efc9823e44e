#pragma once

// Writes model files byte by byte in the protobuf wire format, so tests can
// build exactly the ONNX fixture they need, malformed ones included.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vesk::testing::onnx_bytes {

inline std::string varint(std::uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
  return out;
}

inline std::string key(std::uint64_t number, unsigned wire_type) {
  return varint((number << 3) | wire_type);
}

// A length-delimited field (wire type 2).
inline std::string field(std::uint64_t number, std::string_view payload) {
  return key(number, 2) + varint(payload.size()) + std::string(payload);
}

// A varint field (wire type 0); negative values take ten bytes.
inline std::string varint_field(std::uint64_t number, std::uint64_t value) {
  return key(number, 0) + varint(value);
}

inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// TensorShapeProto.Dimension messages.
inline std::string dim_value(std::int64_t v) {
  return field(1, varint_field(1, static_cast<std::uint64_t>(v)));
}
inline std::string dim_param(std::string_view name) { return field(1, field(2, name)); }

// A ValueInfoProto of a float tensor whose shape holds `dims` (dimension
// fields as written by dim_value and dim_param).
inline std::string tensor_info(std::string_view name, std::string_view dims) {
  const std::string tensor = varint_field(1, 1) + field(2, dims);  // elem_type, shape
  return field(1, name) + field(2, field(1, tensor));                // name, type.tensor_type
}

// A ValueInfoProto whose tensor type has an element type but no shape.
inline std::string shapeless_info(std::string_view name) {
  return field(1, name) + field(2, field(1, varint_field(1, 1)));
}

// A GraphProto with a node and a name around the given value infos
// (already wrapped in their input (11) or output (12) fields).
inline std::string graph(std::string_view values) {
  return field(1, field(4, "Relu")) + field(2, "g") + std::string(values);
}

inline std::string input(std::string_view value_info) { return field(11, value_info); }
inline std::string output(std::string_view value_info) { return field(12, value_info); }

// A ModelProto: ir_version, producer name, then the graph.
inline std::string model(std::string_view graph_payload) {
  return varint_field(1, 8) + field(2, "vesk-tests") + field(7, graph_payload);
}

inline std::string dims_of(std::initializer_list<std::int64_t> values) {
  std::string out;
  for (std::int64_t v : values) out += dim_value(v);
  return out;
}

// A whole model whose first input and output have these fixed shapes.
inline std::string fixed_model(std::initializer_list<std::int64_t> in,
                               std::initializer_list<std::int64_t> out) {
  return model(graph(input(tensor_info("x", dims_of(in))) + output(tensor_info("y", dims_of(out)))));
}

}  // namespace vesk::testing::onnx_bytes
