#include "program_gen.h"

#include <array>
#include <string_view>

namespace vesk::bench {

namespace {

// xorshift32: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform enough in [lo, hi].
  std::uint32_t in(std::uint32_t lo, std::uint32_t hi) { return lo + next() % (hi - lo + 1); }
  bool chance(std::uint32_t percent) { return next() % 100 < percent; }

 private:
  std::uint32_t state_;
};

constexpr std::array<std::string_view, 6> kColors = {"teal",    "amber", "slate",
                                                     "crimson", "ivory", "navy"};
constexpr std::array<std::string_view, 5> kTopics = {
    "sensor window", "motor control", "status panel", "signal filter", "battery gauge"};

// Appends text with `{}` placeholders filled, in order, from `args`.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  template <class... Args>
  void line(int indent, std::string_view text, const Args&... args) {
    out_.append(static_cast<std::size_t>(indent) * 4, ' ');
    std::array<std::string, sizeof...(Args)> values{to_text(args)...};
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && next < values.size()) {
        out_ += values[next++];
        ++i;
      } else {
        out_ += text[i];
      }
    }
    out_ += '\n';
  }
  void blank() { out_ += '\n'; }

 private:
  static std::string to_text(std::uint32_t v) { return std::to_string(v); }
  static std::string to_text(std::uint64_t v) { return std::to_string(v); }
  static std::string to_text(int v) { return std::to_string(v); }
  static std::string to_text(std::string_view v) { return std::string(v); }

  std::string& out_;
};

void prelude(Writer& w) {
  w.line(0, "# Generated program: numbered units of cells, loops, tensors and UI blocks.");
  w.line(0, "// UI building blocks shared by every unit.");
  w.line(0, "cell Card(title: String, size: u32[0..16]):");
  w.line(1, "io.println(title)");
  w.line(1, "yield size");
  w.blank();
  w.line(0, "cell Label(text: String):");
  w.line(1, "io.println(text)");
  w.blank();
}

void unit(Writer& w, Rng& rng, std::uint64_t i) {
  const std::uint32_t limit = rng.in(16, 255);
  const std::uint32_t width = rng.in(2, 8);
  const std::uint32_t index = rng.in(0, width - 1);
  const std::uint32_t size = rng.in(1, 16);
  const std::string_view color = kColors[rng.in(0, kColors.size() - 1)];

  w.line(0, "# ---- unit {}: {} ----", i, kTopics[i % kTopics.size()]);
  w.line(0, "val LIMIT_{}: u32[0..255] = {}", i, limit);
  w.line(0, "val mut ticks_{}: u32[0..1000] = {}", i, rng.in(0, 1000));
  w.line(0, "type Window_{} = Tensor<u32, [{}]>", i, width);
  w.line(0, "extern cell read_adc_{}(channel: u32[0..7]): u32[0..4095]", i);
  w.blank();

  w.line(0, "// Counts up to `limit`, one step at a time.");
  w.line(0, "cell count_up_{}(limit: u32[0..100]):", i);
  w.line(1, "val mut k: u32[0..100] = 0");
  w.line(1, "while k < limit && k < 100 invariant k <= 100:");
  w.line(2, "k = k + 1");
  w.line(1, "yield k");
  w.blank();

  w.line(0, "cell clamp_{}(x: u32[0..1000], hi: u32[0..255]):", i);
  w.line(1, "val mut r = x");
  if (rng.chance(50)) {
    w.line(1, "if x > hi:");
    w.line(2, "r = hi  # saturate");
    w.line(1, "else:");
    w.line(2, "r = x");
  } else {
    w.line(1, "if !(x <= hi) && hi != 0:");
    w.line(2, "r = hi");
  }
  w.line(1, "yield r");
  w.blank();

  w.line(0, "// Fills a window with one value and reads one slot back.");
  w.line(0, "cell fill_{}(seed: u32[0..255]):", i);
  w.line(1, "val t: Tensor<u32, [{}]> = tensor.new({})", width, width);
  w.line(1, "val mut j: u32[0..{}] = 0", width);
  w.line(1, "while j < {} invariant j <= {}:", width, width);
  w.line(2, "tensor.set(t, j, seed)");
  w.line(2, "j = j + 1");
  w.line(1, "val first = tensor.get(t, {})", index);
  if (rng.chance(50)) w.line(1, "t -> io.display()");
  w.line(1, "yield first");
  w.blank();

  w.line(0, "cell mix_{}(a: u32[0..100], b: u32[0..100]):", i);
  w.line(1, "val s = a + b");
  w.line(1, "val avg = (a + b) / 2");
  w.line(1, "val c = clamp_{}(x: s * 2 - avg, hi: LIMIT_{})", i, i);
  w.line(1, "io.println(\"unit {}: mixed\")", i);
  w.line(1, "yield c");
  w.blank();

  w.line(0, "sensor_{} {}:", i, rng.chance(70) ? "->" : "~>");
  w.line(1, "val raw = read_adc_{}(channel: {})", i, rng.in(0, 7));
  w.line(1, "val shown = fill_{}(seed: {})", i, rng.in(0, 255));
  w.line(1, "yield shown");
  w.blank();

  w.line(0, "layout:");
  w.line(1, "width: {}", rng.in(160, 1920));
  w.line(1, "height: {}", rng.in(120, 1080));
  w.line(1, "Card(title: \"Panel {}\", size: {})", i, size);
  w.blank();

  if (rng.chance(25)) {
    w.line(0, "render: Card(title: \"Mini {}\", size: {})", i, size);
  } else {
    w.line(0, "render:");
    w.line(1, "val theme = Style {");
    w.line(2, "color: \"{}\",", color);
    w.line(2, "padding: {},", rng.in(0, 16));
    w.line(2, "radius: {} * 2,", rng.in(0, 8));
    w.line(1, "}");
    w.line(1, "Card(title: \"Sensor {}\", size: {}) {", i, size);
    w.line(2, "Label(text: \"reading\")");
    w.line(1, "}");
  }
  w.blank();
}

}  // namespace

std::string generate_program(std::size_t min_bytes, std::uint32_t seed) {
  std::string out;
  out.reserve(min_bytes + 4096);
  Writer w(out);
  Rng rng(seed);
  prelude(w);
  for (std::uint64_t i = 0; out.size() < min_bytes; ++i) unit(w, rng, i);
  return out;
}

}  // namespace vesk::bench
