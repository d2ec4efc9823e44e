/*
 * Writes a panic's text and place to standard error, then throws a Panic that carries the same
 * optional text and source location.
 */
#include "base/panic.h"

#include <cstdio>

namespace vesk {

namespace {
void report(const std::optional<std::string>& text, const std::source_location& where) {
  std::fprintf(stderr, "vesk-lsp panicked at %s:%u:%u:\n%s\n", where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<unsigned>(where.column()),
               text ? text->c_str() : "(no message)");
  // Flushing makes the report appear before the exception unwinds.
  std::fflush(stderr);
}
}  // namespace

void panic(std::string text, std::source_location where) {
  std::optional<std::string> t(std::move(text));
  report(t, where);
  throw Panic(std::move(t), where);
}

void panic_without_text(std::source_location where) {
  report(std::nullopt, where);
  throw Panic(std::nullopt, where);
}

}  // namespace vesk
