// Prints what the model reader makes of each file named on standard input
// (one path a line), in the form compare_real_models.py prints the ONNX
// package's view:  <path> TAB in=[1,3,"N"] out=[2]  or  <path> TAB error: <text>

#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "onnx/onnx.h"

namespace {

std::string dims_text(const std::vector<vesk::onnx::OnnxDim>& dims) {
  std::string out = "[";
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i > 0) out += ',';
    if (const auto* v = std::get_if<vesk::onnx::DimValue>(&dims[i])) {
      out += std::to_string(v->value);
    } else {
      out += '"' + std::get<vesk::onnx::DimParam>(dims[i]).text + '"';
    }
  }
  return out + "]";
}

}  // namespace

int main() {
  std::string path;
  while (std::getline(std::cin, path)) {
    const auto shapes = vesk::onnx::load_model_contract(path);
    std::cout << path << '\t';
    if (shapes) {
      std::cout << "in=" << dims_text(shapes->inputs) << " out=" << dims_text(shapes->outputs) << '\n';
    } else {
      std::cout << "error: " << shapes.error() << '\n';
    }
  }
  return 0;
}
