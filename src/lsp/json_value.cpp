#include "lsp/json_value.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "base/unicode.h"

namespace vesk::lsp {

namespace {

// A strict JSON reader (RFC 8259) that builds the document directly. It keeps
// every member of an object, repeated keys included, and it is iterative, so
// deep nesting cannot exhaust the stack. Strings, which carry whole documents,
// are copied in runs rather than character by character.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::expected<Json, std::string> read() {
    Json root;
    // The containers being read, innermost last. An object's members are
    // gathered with movable keys and placed into the object when it closes:
    // the object's own member type has a const key, so growing its vector
    // would copy every nested value, recursively. Values are written through
    // `slot` pointers, which stay valid because no container that holds an
    // unfinished value grows until that value is finished.
    std::vector<Frame> open;
    skip_space();
    while (true) {
      Json* slot = nullptr;
      if (open.empty()) {
        slot = &root;
      } else if (!open.back().is_object) {
        auto& arr = open.back().value->get_ref<Json::array_t&>();
        arr.emplace_back();
        slot = &arr.back();
      } else {
        if (peek() != '"') return fail("expected a member name");
        auto name = read_string();
        if (!name) return std::unexpected(name.error());
        skip_space();
        if (peek() != ':') return fail("expected ':'");
        ++pos_;
        skip_space();
        // Every member is kept, a repeated key included, so it can be refused.
        auto& members = open.back().members;
        members.emplace_back(std::move(*name), Json());
        slot = &members.back().second;
      }

      // One value into `slot`; containers are opened and filled by the loop.
      bool opened = false;
      switch (peek()) {
        case '{':
          ++pos_;
          *slot = Json::object();
          skip_space();
          if (peek() == '}') {
            ++pos_;
          } else {
            open.push_back({slot, true, {}});
            opened = true;
          }
          break;
        case '[':
          ++pos_;
          *slot = Json::array();
          skip_space();
          if (peek() == ']') {
            ++pos_;
          } else {
            open.push_back({slot, false, {}});
            opened = true;
          }
          break;
        case '"': {
          auto value = read_string();
          if (!value) return std::unexpected(value.error());
          *slot = std::move(*value);
          break;
        }
        case 't':
          if (!literal("true")) return fail("invalid literal");
          *slot = true;
          break;
        case 'f':
          if (!literal("false")) return fail("invalid literal");
          *slot = false;
          break;
        case 'n':
          if (!literal("null")) return fail("invalid literal");
          *slot = nullptr;
          break;
        default: {
          auto number = read_number();
          if (!number) return std::unexpected(number.error());
          *slot = std::move(*number);
        }
      }
      if (opened) continue;

      // After a value: close finished containers, or go on to the next element.
      while (true) {
        skip_space();
        if (open.empty()) {
          if (pos_ != text_.size()) return fail("unexpected text after the value");
          return root;
        }
        Frame& frame = open.back();
        const char c = peek();
        if (c == ',') {
          ++pos_;
          skip_space();
          break;
        }
        if (c == (frame.is_object ? '}' : ']')) {
          ++pos_;
          if (frame.is_object) close_object(frame);
          open.pop_back();
          continue;
        }
        return fail(frame.is_object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }

 private:
  struct Frame {
    Json* value;
    bool is_object;
    std::vector<std::pair<std::string, Json>> members;
  };

  // Moves the gathered members into the object, into room reserved first so
  // that nothing is copied.
  static void close_object(Frame& frame) {
    auto& members = static_cast<Json::object_t::Container&>(frame.value->get_ref<Json::object_t&>());
    members.reserve(frame.members.size());
    for (auto& [key, value] : frame.members) members.emplace_back(std::move(key), std::move(value));
    frame.members.clear();
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  std::unexpected<std::string> fail(std::string_view what) const {
    return std::unexpected("syntax error at byte " + std::to_string(pos_) + ": " + std::string(what));
  }

  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  // Moves past the bytes a string holds as they are: everything but a quote,
  // a backslash or a control character. Eight bytes at a time while possible.
  void skip_plain_bytes() {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    while (pos_ + 8 <= text_.size()) {
      std::uint64_t w;
      std::memcpy(&w, text_.data() + pos_, 8);
      const std::uint64_t quote = w ^ (kOnes * '"');
      const std::uint64_t backslash = w ^ (kOnes * '\\');
      auto has_zero = [&](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
      const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
      if ((has_zero(quote) | has_zero(backslash) | control) != 0) break;
      pos_ += 8;
    }
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
  }

  bool literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::optional<std::uint32_t> read_hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_value(text_[pos_ + i]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    pos_ += 4;
    return v;
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A string literal starting at the opening quote.
  std::expected<std::string, std::string> read_string() {
    ++pos_;
    std::string out;
    while (true) {
      const std::size_t run_start = pos_;
      skip_plain_bytes();
      out.append(text_.data() + run_start, pos_ - run_start);
      if (pos_ >= text_.size()) return fail("unterminated string");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c != '\\') return fail("control character in a string");
      ++pos_;
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto cp = read_hex4();
          if (!cp) return fail("invalid \\u escape");
          if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            if (!literal("\\u")) return fail("unpaired surrogate");
            auto low = read_hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return fail("unpaired surrogate");
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
          } else if (*cp >= 0xDC00 && *cp <= 0xDFFF) {
            return fail("unpaired surrogate");
          }
          append_utf8(out, *cp);
          break;
        }
        default:
          --pos_;
          return fail("invalid escape");
      }
    }
  }

  std::expected<Json, std::string> read_number() {
    const std::size_t start = pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (digits() == 0) {
      return fail("expected a value");
    }
    bool integral = true;
    if (peek() == '.') {
      ++pos_;
      integral = false;
      if (digits() == 0) return fail("invalid number");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      integral = false;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (digits() == 0) return fail("invalid number");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (integral) {
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) return Json(v);
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(first, last, v).ec == std::errc()) return Json(v);
      }
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
      // Valid JSON beyond the range of a double: the nearest finite value,
      // zero below it and the largest double above it.
      const double magnitude =
          overflows(std::string_view(first, last)) ? std::numeric_limits<double>::max() : 0.0;
      return Json(negative ? -magnitude : magnitude);
    }
    if (ec != std::errc() || end != last) return fail("number out of range");
    return Json(d);
  }

  // Whether a well-formed number that does not fit a double is too large
  // rather than too small: the power of ten of its first significant digit,
  // with the exponent read saturating, is positive.
  static bool overflows(std::string_view number) {
    if (number.front() == '-') number.remove_prefix(1);
    const std::size_t exponent_at = number.find_first_of("eE");
    const std::string_view mantissa = number.substr(0, exponent_at);
    std::int64_t exponent = 0;
    if (exponent_at != std::string_view::npos) {
      std::string_view e = number.substr(exponent_at + 1);
      bool negative = false;
      if (e.front() == '+' || e.front() == '-') {
        negative = e.front() == '-';
        e.remove_prefix(1);
      }
      constexpr std::int64_t kCap = 1'000'000'000;
      for (const char c : e) exponent = std::min(kCap, exponent * 10 + (c - '0'));
      if (negative) exponent = -exponent;
    }
    const std::size_t point = mantissa.find('.');
    const std::size_t integer_digits = point == std::string_view::npos ? mantissa.size() : point;
    // Position of the first significant digit, counted in digits (the point skipped).
    std::int64_t first_significant = 0;
    bool significant = false;
    for (const char c : mantissa) {
      if (c == '.') continue;
      if (c != '0') {
        significant = true;
        break;
      }
      ++first_significant;
    }
    if (!significant) return false;
    const std::int64_t power =
        static_cast<std::int64_t>(integer_digits) - first_significant - 1 + exponent;
    return power > 0;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string quote(std::string_view s) {
  // A JSON string literal reads the way a decoder error quotes a string.
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
  if (!is_valid_utf8(text)) return std::unexpected("invalid UTF-8");
  return Reader(text).read();
}

std::string describe_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      char buf[64];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value.get<double>());
      return "floating point `" + std::string(buf, end) + "`";
    }
    case Json::value_t::string:
      return "string " + quote(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "bytes";
    case Json::value_t::discarded:
      return "nothing";
  }
  return "nothing";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_value(value) + ", expected " + std::string(expected);
}

std::expected<const Json*, std::string> find_member(const Json& object, std::string_view name) {
  const Json* found = nullptr;
  for (const auto& [key, value] : object.get_ref<const Json::object_t&>()) {
    if (key != name) continue;
    if (found != nullptr) return std::unexpected("duplicate field `" + std::string(name) + "`");
    found = &value;
  }
  return found;
}

std::expected<const Json*, std::string> require_member(const Json& object, std::string_view name) {
  auto found = find_member(object, name);
  if (found && *found == nullptr) return std::unexpected("missing field `" + std::string(name) + "`");
  return found;
}

}  // namespace vesk::lsp
