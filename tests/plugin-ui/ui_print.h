#pragma once

// A compact text form of UI element trees for the tests:
// Name@span(key=value@span, ...) {child; child}, roots separated by " | ".
// A span equal to a marked one is written by the marker's index, any other
// as offset+length.

#include <string>
#include <vector>

#include "base/span.h"
#include "plugin-ui/ui_node.h"

namespace vesk::ui::testing {

inline std::string print_span(Span s, const std::vector<Span>& marked) {
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (marked[i] == s) return "@" + std::to_string(i);
  }
  return "@" + std::to_string(s.offset) + "+" + std::to_string(s.length);
}

inline std::string print_node(const UiNode& n, const std::vector<Span>& marked) {
  std::string out = n.name + print_span(n.span, marked) + "(";
  for (std::size_t i = 0; i < n.attrs.size(); ++i) {
    if (i > 0) out += ", ";
    out += n.attrs[i].key + "=" + n.attrs[i].value + print_span(n.attrs[i].span, marked);
  }
  out += ")";
  if (!n.children.empty()) {
    out += " {";
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i > 0) out += "; ";
      out += print_node(n.children[i], marked);
    }
    out += "}";
  }
  return out;
}

inline std::string print_roots(const std::vector<UiNode>& roots, const std::vector<Span>& marked) {
  std::string out;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (i > 0) out += " | ";
    out += print_node(roots[i], marked);
  }
  return out;
}

}  // namespace vesk::ui::testing
