#include "lsp/uri.h"

#include <uriparser/Uri.h>

#include <memory>

namespace vesk::lsp {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void append_escaped(std::string& out, unsigned char byte) {
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Percent-encodes the bytes that no part of a URI may hold raw, so that what
// editors really send (a space in a folder name, accented letters) parses.
// Brackets are legal only around an IP literal host; they are encoded on the
// second attempt, when the text did not parse with them.
std::string escape_unsafe(std::string_view text, bool brackets) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '%') {
      if (i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
        out += '%';
      } else {
        out += "%25";
      }
      continue;
    }
    const bool unsafe = byte <= 0x20 || byte >= 0x7F || byte == '"' || byte == '<' ||
                        byte == '>' || byte == '\\' || byte == '^' || byte == '`' ||
                        byte == '{' || byte == '|' || byte == '}' ||
                        (brackets && (byte == '[' || byte == ']'));
    if (unsafe) {
      append_escaped(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

struct UriDeleter {
  void operator()(UriUriA* uri) const {
    uriFreeUriMembersA(uri);
    delete uri;
  }
};
using UriHandle = std::unique_ptr<UriUriA, UriDeleter>;

std::string_view range_text(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return {r.first, static_cast<std::size_t>(r.afterLast - r.first)};
}

// Parses `text` (which must stay alive as long as the result: uriparser
// points into it) or says why not.
std::expected<UriHandle, std::string> parse_raw(const std::string& text) {
  UriHandle uri(new UriUriA{});
  const char* error_pos = nullptr;
  const int rc = uriParseSingleUriExA(uri.get(), text.data(), text.data() + text.size(), &error_pos);
  if (rc != URI_SUCCESS) {
    // On failure uriparser has already released the members.
    auto* raw = uri.release();
    delete raw;
    if (rc == URI_ERROR_SYNTAX && error_pos != nullptr) {
      return std::unexpected("syntax error at byte " + std::to_string(error_pos - text.data()));
    }
    return std::unexpected("parser error " + std::to_string(rc));
  }
  return uri;
}

}  // namespace

std::expected<Uri, std::string> Uri::parse(std::string_view text) {
  if (text.empty()) return std::unexpected("empty URI");
  std::string escaped = escape_unsafe(text, false);
  auto parsed = parse_raw(escaped);
  if (!parsed) {
    // Report the first attempt's error: its positions are nearer the text as sent.
    const std::string first_error = parsed.error();
    std::string with_brackets = escape_unsafe(text, true);
    if (with_brackets != escaped) {
      // Parsed where it stays: uriparser points into the string.
      escaped = std::move(with_brackets);
      parsed = parse_raw(escaped);
    }
    if (!parsed) return std::unexpected(first_error);
  }
  UriUriA* uri = parsed->get();
  if (range_text(uri->scheme).empty()) return std::unexpected("relative URI without a scheme");
  if (uriNormalizeSyntaxA(uri) != URI_SUCCESS) return std::unexpected("cannot normalise URI");
  int required = 0;
  if (uriToStringCharsRequiredA(uri, &required) != URI_SUCCESS) {
    return std::unexpected("cannot serialise URI");
  }
  std::string out(static_cast<std::size_t>(required) + 1, '\0');
  int written = 0;
  if (uriToStringA(out.data(), uri, required + 1, &written) != URI_SUCCESS) {
    return std::unexpected("cannot serialise URI");
  }
  // `written` counts the terminating zero.
  out.resize(static_cast<std::size_t>(written > 0 ? written - 1 : 0));
  return Uri(std::move(out));
}

std::optional<Uri> Uri::from_file_path(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (!path.is_absolute() || native.empty() || native.front() != '/') return std::nullopt;
  std::string text = "file://";
  for (const char c : native) {
    const auto byte = static_cast<unsigned char>(c);
    const bool keep = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                      byte == '_' || byte == '~' || byte == '/' || byte == '!' || byte == '$' ||
                      byte == '&' || byte == '\'' || byte == '(' || byte == ')' || byte == '*' ||
                      byte == '+' || byte == ',' || byte == ';' || byte == '=' || byte == ':' ||
                      byte == '@';
    if (keep) {
      text += c;
    } else {
      append_escaped(text, byte);
    }
  }
  auto uri = parse(text);
  if (!uri) return std::nullopt;
  return *std::move(uri);
}

std::optional<std::filesystem::path> Uri::to_file_path() const {
  auto parsed = parse_raw(text_);
  if (!parsed) return std::nullopt;
  const UriUriA* uri = parsed->get();
  if (range_text(uri->scheme) != "file") return std::nullopt;
  const bool has_authority = uri->hostText.first != nullptr;
  if (has_authority) {
    const std::string_view host = range_text(uri->hostText);
    if ((!host.empty() && host != "localhost") || uri->userInfo.first != nullptr ||
        uri->portText.first != nullptr) {
      return std::nullopt;
    }
  } else if (!uri->absolutePath) {
    return std::nullopt;
  }
  std::string path;
  for (const UriPathSegmentA* seg = uri->pathHead; seg != nullptr; seg = seg->next) {
    std::string segment(range_text(seg->text));
    if (!segment.empty()) {
      const char* end = uriUnescapeInPlaceExA(segment.data(), URI_FALSE, URI_BR_DONT_TOUCH);
      segment.resize(static_cast<std::size_t>(end - segment.data()));
    }
    // A decoded '/' or NUL cannot be part of one file name.
    if (segment.find('/') != std::string::npos || segment.find('\0') != std::string::npos) {
      return std::nullopt;
    }
    path += '/';
    path += segment;
  }
  if (path.empty()) path = "/";
  return std::filesystem::path(path);
}

}  // namespace vesk::lsp
