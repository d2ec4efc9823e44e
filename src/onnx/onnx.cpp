#include "onnx/onnx.h"

#include <utility>

#include "base/unicode.h"
#include "onnx/mapped_file.h"
#include "onnx/wire.h"

namespace vesk::onnx {

namespace {

// Field numbers along the path that is read.
constexpr std::uint32_t kModelGraph = 7;
constexpr std::uint32_t kGraphInput = 11;
constexpr std::uint32_t kGraphOutput = 12;
constexpr std::uint32_t kValueInfoType = 2;
constexpr std::uint32_t kTypeTensorType = 1;
constexpr std::uint32_t kTensorShape = 2;
constexpr std::uint32_t kShapeDim = 1;
constexpr std::uint32_t kDimValue = 1;
constexpr std::uint32_t kDimParam = 2;

// One TensorShapeProto.Dimension, or none when it is left out of the list.
std::optional<OnnxDim> read_dimension(std::string_view dimension) {
  std::optional<std::int64_t> value;
  std::optional<std::string_view> param;  // copied only once it is known to count
  bool bad_param = false;
  for (;;) {
    const ProtoField field = read_proto_field(dimension);
    if (std::holds_alternative<Stop>(field)) break;
    if (const auto* f = std::get_if<VarintField>(&field); f && f->number == kDimValue) {
      // The field's bytes are a whole varint, so this cannot fail.
      value = static_cast<std::int64_t>(read_varint(f->value)->value);
    } else if (const auto* f = std::get_if<LengthField>(&field); f && f->number == kDimParam) {
      if (!is_valid_utf8(f->payload)) bad_param = true;
      param = f->payload;
    }
    dimension = rest_of(field);
  }
  if (bad_param) return std::nullopt;
  if (value) return DimValue{*value};
  if (param) return DimParam{std::string(*param)};
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<OnnxDim>> read_tensor_shape(std::string_view value_info) {
  const auto type = find_first_field(value_info, kValueInfoType);
  if (!type) return std::nullopt;
  const auto tensor_type = find_first_field(*type, kTypeTensorType);
  if (!tensor_type) return std::nullopt;
  auto shape = find_first_field(*tensor_type, kTensorShape);
  if (!shape) return std::nullopt;

  std::vector<OnnxDim> dims;
  for (;;) {
    const ProtoField field = read_proto_field(*shape);
    if (std::holds_alternative<Stop>(field)) break;
    if (const auto* f = std::get_if<LengthField>(&field); f && f->number == kShapeDim) {
      if (auto dim = read_dimension(f->payload)) dims.push_back(std::move(*dim));
    }
    *shape = rest_of(field);
  }
  return dims;
}

std::expected<OnnxShapes, std::string> read_model_contract(std::string_view model) {
  const auto graph = find_first_field(model, kModelGraph);
  if (!graph) return std::unexpected(std::string("ONNX model missing graph field"));
  const auto input = find_first_field(*graph, kGraphInput);
  if (!input) return std::unexpected(std::string("ONNX graph missing input"));
  // From the graph's start again: an output may come before the inputs.
  const auto output = find_first_field(*graph, kGraphOutput);
  if (!output) return std::unexpected(std::string("ONNX graph missing output"));
  auto inputs = read_tensor_shape(*input);
  if (!inputs) return std::unexpected(std::string("ONNX input type missing tensor shape"));
  auto outputs = read_tensor_shape(*output);
  if (!outputs) return std::unexpected(std::string("ONNX output type missing tensor shape"));
  return OnnxShapes{std::move(*inputs), std::move(*outputs)};
}

std::expected<OnnxShapes, std::string> load_model_contract(const std::filesystem::path& path) {
  auto file = MappedFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_model_contract(file->bytes());
}

}  // namespace vesk::onnx
