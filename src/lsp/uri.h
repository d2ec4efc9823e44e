#pragma once

// Document URIs: parsing what clients send, the normalised text that keys the
// document store and is written back to the client, and file URL <-> path.

#include <compare>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::lsp {

// A parsed absolute URI, held as its normalised serialised text. Two URIs
// are the same document exactly when their texts are equal.
class Uri {
 public:
  // Parses and normalises `text`. Real clients send characters that a strict
  // URI may not hold (a raw space, non-ASCII letters, a stray '%'); these are
  // percent-encoded first. The error text says why the parser rejected it.
  static std::expected<Uri, std::string> parse(std::string_view text);

  // The file URL of an absolute path; none for a relative path.
  static std::optional<Uri> from_file_path(const std::filesystem::path& path);

  const std::string& text() const { return text_; }

  // The path of a `file` URL with an empty or "localhost" host; none for any
  // other URI or when a decoded segment cannot be a file name.
  std::optional<std::filesystem::path> to_file_path() const;

  friend bool operator==(const Uri&, const Uri&) = default;
  friend auto operator<=>(const Uri&, const Uri&) = default;

 private:
  explicit Uri(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace vesk::lsp
