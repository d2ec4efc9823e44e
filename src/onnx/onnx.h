#pragma once

// The ONNX model reader: the tensor shapes of a model graph's first input
// and first output, read along one path of the file's messages; everything
// else in the file (weights, nodes, names, metadata) is passed over unread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::onnx {

// A dimension given as a number; 0 or negative in a file means unknown.
struct DimValue {
  std::int64_t value = 0;
  friend bool operator==(const DimValue&, const DimValue&) = default;
};

// A dimension given by a symbolic name.
struct DimParam {
  std::string text;
  friend bool operator==(const DimParam&, const DimParam&) = default;
};

// One dimension as the file declares it.
using OnnxDim = std::variant<DimValue, DimParam>;

struct OnnxShapes {
  std::vector<OnnxDim> inputs;   // the graph's first input, in file order
  std::vector<OnnxDim> outputs;  // the graph's first output, in file order
  friend bool operator==(const OnnxShapes&, const OnnxShapes&) = default;
};

// The shapes of the model file at `path` (used as given), or the reason they
// cannot be had: the operating system's text for a file that cannot be read,
// else the first missing part of the contract ("ONNX model missing graph
// field", ...). Only regular files are read: anything else fails at once.
// The walk reads the heads of the fields along the path and jumps over every
// payload it does not need, so the cost does not grow with the weights in the
// file. A file that shrinks meanwhile reads as one cut short; a read that
// fails gives the operating system's text.
std::expected<OnnxShapes, std::string> load_model_contract(const std::filesystem::path& path);

// load_model_contract on bytes already in memory; the same walk, so it
// agrees with load_model_contract on a file holding these bytes.
std::expected<OnnxShapes, std::string> read_model_contract(std::string_view model);

// The dimensions of a ValueInfoProto's tensor shape, or none when it has no
// tensor type with a shape. Malformed bytes end the list early, they are no
// error: a dimension with a number wins over its name, one with neither or
// with a name that is not UTF-8 is left out.
std::optional<std::vector<OnnxDim>> read_tensor_shape(std::string_view value_info);

}  // namespace vesk::onnx
