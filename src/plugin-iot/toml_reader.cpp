#include "plugin-iot/toml_reader.h"

#include <optional>
#include <vector>

namespace vesk::iot {

namespace {

std::string at_position(std::string description, std::size_t line, std::size_t column) {
  return description + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A scan of the text's structure that only tracks how deep each key lands,
// one level per table or array: every part of a table header, every part of
// a key but its last (which names the value, not a table), and every open
// array or inline table. Strings and comments are skipped, and dots count in
// key positions only (table headers, the keys of key/value pairs and of
// inline tables). It does not validate; whatever it cannot follow is left to
// the reader, which rejects it.
class DepthScan {
 public:
  explicit DepthScan(std::string_view text) : text_(text) {}

  // The position (line, column, from 1) where the depth first exceeds the
  // limit, or none.
  std::optional<std::pair<std::size_t, std::size_t>> first_too_deep() {
    while (pos_ < text_.size()) {
      skip_blanks();
      if (pos_ >= text_.size()) break;
      const char c = text_[pos_];
      if (c == '\n') {
        next();
      } else if (c == '#') {
        skip_comment();
      } else if (c == '[') {
        if (!header()) return where_;
      } else if (!key_value(header_depth_)) {
        return where_;
      }
    }
    return std::nullopt;
  }

 private:
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  void next() {
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r')) next();
  }
  void skip_comment() {
    while (!at_end() && peek() != '\n') next();
  }
  // Records the position and says whether `depth` is still allowed.
  bool allowed(std::size_t depth) {
    if (depth <= kMaxTomlDepth) return true;
    where_ = {line_, pos_ - line_start_ + 1};
    return false;
  }

  // A quoted key or string on one line: "..." with escapes, '...' without.
  void skip_quoted() {
    const char quote = peek();
    next();
    while (!at_end() && peek() != quote && peek() != '\n') {
      if (quote == '"' && peek() == '\\' && pos_ + 1 < text_.size()) next();
      next();
    }
    if (!at_end() && peek() == quote) next();
  }

  // A string in value position, one of the four kinds.
  void skip_string() {
    const char quote = peek();
    if (peek(1) != quote || peek(2) != quote) return skip_quoted();
    for (int i = 0; i < 3; ++i) next();
    while (!at_end()) {
      if (peek() == quote && peek(1) == quote && peek(2) == quote) {
        for (int i = 0; i < 3; ++i) next();
        // Up to two quotes may stand right before the closing three.
        for (int i = 0; i < 2 && !at_end() && peek() == quote; ++i) next();
        return;
      }
      if (quote == '"' && peek() == '\\' && pos_ + 1 < text_.size()) next();
      next();
    }
  }

  // A key up to (not including) one of `stops` or the line's end: its
  // number of dotted parts.
  std::size_t key_parts(std::string_view stops) {
    std::size_t parts = 1;
    while (!at_end() && stops.find(peek()) == std::string_view::npos && peek() != '\n') {
      const char c = peek();
      if (c == '"' || c == '\'') {
        skip_quoted();
      } else {
        if (c == '.') ++parts;
        next();
      }
    }
    return parts;
  }

  // [a.b] or [[a.b]]: the depth every later key at top level starts from.
  bool header() {
    next();
    if (peek() == '[') next();
    const std::size_t parts = key_parts("]");
    if (!allowed(parts)) return false;
    header_depth_ = parts;
    while (!at_end() && peek() == ']') next();
    return true;
  }

  // key = value, from a base depth; true when every level stays allowed.
  bool key_value(std::size_t base) {
    const std::size_t depth = base + key_parts("=") - 1;
    if (!allowed(depth)) return false;
    if (at_end() || peek() != '=') return true;  // malformed; the reader says so
    next();
    return value(depth);
  }

  // One value: its arrays and inline tables, their elements and keys.
  bool value(std::size_t depth) {
    // Each open array or inline table, with the depth of its elements.
    struct Frame {
      char close;
      std::size_t depth;
    };
    std::vector<Frame> open;
    // Where the value being read sits: an inline table's dotted keys push
    // their value further down.
    std::size_t value_depth = depth;
    while (!at_end()) {
      const char c = peek();
      if (c == '"' || c == '\'') {
        skip_string();
      } else if (c == '#') {
        skip_comment();
      } else if (c == '\n') {
        if (open.empty()) return true;
        next();
      } else if (c == '[' || c == '{') {
        next();
        const std::size_t inner = value_depth + 1;
        if (!allowed(inner)) return false;
        open.push_back({c == '[' ? ']' : '}', inner});
        value_depth = inner;
        if (c == '{' && !inline_key(inner, value_depth)) return false;
      } else if (c == ']' || c == '}') {
        next();
        if (!open.empty()) open.pop_back();
        // The rest of the line is left for the outer loop.
        if (open.empty()) return true;
      } else if (c == ',') {
        next();
        if (!open.empty()) {
          value_depth = open.back().depth;
          if (open.back().close == '}' && !inline_key(open.back().depth, value_depth)) return false;
        }
      } else {
        next();
      }
    }
    return true;
  }

  // The key of an inline table entry up to its '=' (none before a '}'); sets
  // where its value sits.
  bool inline_key(std::size_t depth, std::size_t& value_depth) {
    skip_blanks();
    while (!at_end() && peek() == '\n') {
      next();
      skip_blanks();
    }
    if (at_end() || peek() == '}') return true;
    value_depth = depth + key_parts("=},") - 1;
    if (!allowed(value_depth)) return false;
    if (!at_end() && peek() == '=') next();
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::size_t header_depth_ = 0;
  std::pair<std::size_t, std::size_t> where_{};
};

}  // namespace

std::expected<toml::table, std::string> read_toml(std::string_view text) {
  if (auto too_deep = DepthScan(text).first_too_deep()) {
    return std::unexpected(at_position("exceeded maximum table nesting depth of " +
                                           std::to_string(kMaxTomlDepth),
                                       too_deep->first, too_deep->second));
  }
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& e) {
    return std::unexpected(at_position(std::string(e.description()), e.source().begin.line,
                                       e.source().begin.column));
  }
}

}  // namespace vesk::iot
