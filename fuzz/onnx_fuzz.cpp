// libFuzzer target: the model reader's walk on arbitrary bytes. Besides
// crashes, hangs and sanitizer reports it traps on a broken promise of the
// reader: every failure is one of its five messages, every dimension name is
// UTF-8, no shape holds more dimensions than the bytes can spell, and a file
// holding the bytes reads as the bytes do, through any window.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "base/unicode.h"
#include "onnx/model_file.h"
#include "onnx/onnx.h"
#include "onnx/wire.h"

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

// The bytes as a file in memory, read through a window of `window` bytes.
std::expected<vesk::onnx::OnnxShapes, std::string> read_as_file(std::string_view bytes, std::size_t window) {
  const int fd = ::memfd_create("model.onnx", MFD_CLOEXEC);
  require(fd >= 0);
  const vesk::RegularFile file(fd, bytes.size());
  require(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  return vesk::onnx::read_model_contract(file, window);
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

  require(read_as_file(bytes, kMaxFieldHead) == shapes);
  require(read_as_file(bytes, kReadWindow) == shapes);

  // The same bytes as a value info reach the dimension walk at once.
  if (const auto dims = read_tensor_shape(bytes)) {
    std::size_t budget = size / 4;
    check_dims(*dims, budget);
  }
  return 0;
}
