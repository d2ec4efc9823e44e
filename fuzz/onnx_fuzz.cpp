// libFuzzer target: the model reader's walk on arbitrary bytes. Besides
// crashes, hangs and sanitizer reports it traps on a broken promise of the
// reader: every failure is one of its five messages, every dimension name is
// UTF-8, and no shape holds more dimensions than the bytes can spell.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "base/unicode.h"
#include "onnx/onnx.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// A dimension takes at least four bytes: dim key, length, field key, value.
void check_dims(const std::vector<vesk::onnx::OnnxDim>& dims, std::size_t& budget) {
  require(dims.size() <= budget);
  budget -= dims.size();
  for (const auto& dim : dims) {
    if (const auto* param = std::get_if<vesk::onnx::DimParam>(&dim)) {
      require(vesk::is_valid_utf8(param->text));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk::onnx;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const auto shapes = read_model_contract(bytes);
  if (shapes) {
    std::size_t budget = size / 4;
    check_dims(shapes->inputs, budget);
    check_dims(shapes->outputs, budget);
  } else {
    const std::string& e = shapes.error();
    require(e == "ONNX model missing graph field" || e == "ONNX graph missing input" ||
            e == "ONNX graph missing output" || e == "ONNX input type missing tensor shape" ||
            e == "ONNX output type missing tensor shape");
  }

  // The same bytes as a value info reach the dimension walk at once.
  if (const auto dims = read_tensor_shape(bytes)) {
    std::size_t budget = size / 4;
    check_dims(*dims, budget);
  }
  return 0;
}
