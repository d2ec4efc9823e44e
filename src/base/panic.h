#pragma once

#include <exception>
#include <optional>
#include <source_location>
#include <string>

namespace vesk {

// A broken internal invariant. The analysis run's guard catches it and turns
// it into the internal-panic diagnostic; the server goes on.
class Panic : public std::exception {
 public:
  Panic(std::optional<std::string> text, std::source_location where)
      : text_(std::move(text)), where_(where) {}

  // The panic's fixed text, or none for a panic that carries no text.
  const std::optional<std::string>& text() const { return text_; }
  const std::source_location& where() const { return where_; }
  const char* what() const noexcept override { return text_ ? text_->c_str() : ""; }

 private:
  std::optional<std::string> text_;
  std::source_location where_;
};

// Reports the panic (its text and place) on standard error, as it happens,
// then throws it.
[[noreturn]] void panic(std::string text,
                        std::source_location where = std::source_location::current());
[[noreturn]] void panic_without_text(std::source_location where = std::source_location::current());

}  // namespace vesk
