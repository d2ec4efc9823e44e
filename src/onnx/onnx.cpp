#include "onnx/onnx.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/unicode.h"
#include "onnx/model_file.h"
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

// A message's payload as a run of the model's bytes, by offset.
struct Extent {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// The model's bytes already in memory, read in place, as a source for the
// walk below (FileWindow is the other, with the same calls).
class MemoryBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  std::string_view at(std::uint64_t pos, std::size_t n) const { return bytes_.substr(pos, n); }
  std::string_view bytes(std::uint64_t begin, std::uint64_t end) const { return bytes_.substr(begin, end - begin); }

 private:
  std::string_view bytes_;
};

// The first length-delimited field of each of `numbers` in a message, in
// one pass: the same as a find_first_field for each, with the walk over the
// fields in front shared. Only the fields' heads are asked of the source, so
// the payloads that are passed over are never read.
template <class Source, std::size_t N>
std::array<std::optional<Extent>, N> find_first_fields(Source& source, Extent message,
                                                       const std::array<std::uint32_t, N>& numbers) {
  std::array<std::optional<Extent>, N> found;
  std::size_t missing = N;
  std::uint64_t pos = message.begin;
  while (missing > 0) {
    const std::string_view head_bytes = source.at(pos, kMaxFieldHead);
    // The message ends at its end or where the data does, as far as is known
    // now that the head is read: a file may have turned out shorter.
    const std::uint64_t end = std::min(message.end, source.size());
    if (pos >= end) break;
    const auto head = read_field_head(head_bytes, end - pos);
    if (!head) break;
    const std::uint64_t payload = pos + head->size;
    const std::uint64_t next = payload + head->payload_size;
    for (std::size_t i = 0; i < N; ++i) {
      if (head->wire_type == 2 && head->number == numbers[i] && !found[i]) {
        found[i] = Extent{payload, next};
        --missing;
      }
    }
    pos = next;
  }
  return found;
}

// The contract's walk, the same for bytes in memory and for a file: the
// fields along the path are found by their heads, and only the two value
// infos are read whole.
template <class Source>
std::expected<OnnxShapes, std::string> read_model_contract_from(Source& source) {
  const auto [graph] = find_first_fields(source, Extent{0, source.size()}, std::array{kModelGraph});
  if (!graph) return std::unexpected(std::string("ONNX model missing graph field"));
  // Both from the graph's start: an output may come before the inputs.
  const auto [input, output] = find_first_fields(source, *graph, std::array{kGraphInput, kGraphOutput});
  if (!input) return std::unexpected(std::string("ONNX graph missing input"));
  if (!output) return std::unexpected(std::string("ONNX graph missing output"));
  auto inputs = read_tensor_shape(source.bytes(input->begin, input->end));
  if (!inputs) return std::unexpected(std::string("ONNX input type missing tensor shape"));
  auto outputs = read_tensor_shape(source.bytes(output->begin, output->end));
  if (!outputs) return std::unexpected(std::string("ONNX output type missing tensor shape"));
  return OnnxShapes{std::move(*inputs), std::move(*outputs)};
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
  MemoryBytes source(model);
  return read_model_contract_from(source);
}

std::expected<OnnxShapes, std::string> read_model_contract(const RegularFile& file, std::size_t window) {
  FileWindow source(file, window);
  auto shapes = read_model_contract_from(source);
  if (source.error()) return std::unexpected(*source.error());
  return shapes;
}

std::expected<OnnxShapes, std::string> load_model_contract(const std::filesystem::path& path) {
  auto file = RegularFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_model_contract(*file);
}

}  // namespace vesk::onnx
