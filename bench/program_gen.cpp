/*
 * Builds benchmark source text in several shapes: a seeded random program of numbered units after
 * a short prelude, a dense program of fixed core cells and sensor channels repeated under new
 * names until it reaches a line count, one cell with a long straight body, and two cells made of
 * repeated statements. Rng makes every random choice in generate_program, so the same seed and
 * size always give the same text. Writer appends formatted lines to a string it holds by
 * reference, so that string must outlive it. Every number a unit draws is kept within the range
 * its declaration states.
 */
#include "program_gen.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vesk::bench {

namespace {

// xorshift32: small, fast and the same everywhere.
class Rng {
 public:
  // A zero seed is swapped for a fixed nonzero constant, because xorshift from a zero state would
  // return zero forever.
  explicit Rng(std::uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
  // Three shift-and-xor steps on the state; the new state is also the output, so each value
  // depends only on the one before.
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Uniform enough in [lo, hi].
  std::uint32_t in(std::uint32_t lo, std::uint32_t hi) { return lo + next() % (hi - lo + 1); }
  // With percent 70, true when next() % 100 is 0 to 69, so roughly seven times in ten; the modulo
  // leaves a slight bias.
  bool chance(std::uint32_t percent) { return next() % 100 < percent; }

 private:
  std::uint32_t state_;
};

// Picked per unit by rng.in(0, 5), so any of the six can appear in any unit.
constexpr std::array<std::string_view, 6> kColors = {"teal",    "amber", "slate",
                                                     "crimson", "ivory", "navy"};
// Picked by unit number rather than at random: unit 7 takes kTopics[7 % 5], which is "status
// panel".
constexpr std::array<std::string_view, 5> kTopics = {
    "sensor window", "motor control", "status panel", "signal filter", "battery gauge"};

// Appends text with `{}` placeholders filled, in order, from `args`.
class Writer {
 public:
  // Keeps a reference to the caller's string, so every line lands directly in the output.
  explicit Writer(std::string& out) : out_(out) {}

  template <class... Args>
  void line(int indent, std::string_view text, const Args&... args) {
    // Four spaces per level: indent 2 gives eight spaces.
    out_.append(static_cast<std::size_t>(indent) * 4, ' ');
    // All arguments are turned to text before scanning; each must match one of the to_text
    // overloads below.
    std::array<std::string, sizeof...(Args)> values{to_text(args)...};
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A '{' without a following '}' is copied as it stands, as in "val theme = Style {"; once
      // the arguments run out, any further "{}" is also copied as it stands.
      if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && next < values.size()) {
        out_ += values[next++];
        // Skips the '}' that closes the placeholder just filled.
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

// The order of the rng calls fixes the output for a seed; adding, removing or reordering a draw
// here changes this unit and every later one.
void unit(Writer& w, Rng& rng, std::uint64_t i) {
  const std::uint32_t limit = rng.in(16, 255);
  const std::uint32_t width = rng.in(2, 8);
  // Drawn below width, so tensor.get(t, index) in the fill cell reads inside a window of width
  // slots.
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
  // This branch takes one draw, and the two forms of clamp give r the same result.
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
  // The tensor size and the loop bound both use width, so j never passes the last slot.
  w.line(1, "val t: Tensor<u32, [{}]> = tensor.new({})", width, width);
  w.line(1, "val mut j: u32[0..{}] = 0", width);
  w.line(1, "while j < {} invariant j <= {}:", width, width);
  w.line(2, "tensor.set(t, j, seed)");
  w.line(2, "j = j + 1");
  w.line(1, "val first = tensor.get(t, {})", index);
  if (rng.chance(50)) w.line(1, "t -> io.display()");
  w.line(1, "yield first");
  w.blank();

  // A cell's parameter ranges bind its callers and hold in its body: `x`
  // is within clamp's range because a and b are within theirs.
  w.line(0, "cell mix_{}(a: u32[0..100], b: u32[0..100]):", i);
  w.line(1, "val s = a + b");
  w.line(1, "val avg = (a + b) / 2");
  w.line(1, "val mut c = 0");
  // With a and b in 0..100, s * 2 - avg runs from 0 (a = b = 0) to 300 (a = b = 100), inside
  // clamp's x range of 0..1000, and never below zero because avg is at most s.
  w.line(1, "c = clamp_{}(x: s * 2 - avg, hi: {})", i, limit);
  w.line(1, "io.println(\"unit {}: mixed\")", i);
  w.line(1, "yield c");
  w.blank();

  // About seven units in ten get "->", the others "~>".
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

  // About one unit in four gets the one-line render; the others get the styled block.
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

// The text opens with a line feed, so every cell header, the first included, is preceded by
// "\ncell ", which renamed_core searches for.
constexpr const char* kCore = R"~(
cell smooth(samples: Tensor<u32, [64]>):
    val out = tensor.new(64)
    val mut i = 1
    while i < 63 invariant i <= 63 && i >= 1:
        val left = tensor.get(samples, i - 1)
        val mid = tensor.get(samples, i)
        val right = tensor.get(samples, i + 1)
        tensor.set(out, i, (left + mid + right) / 3)
        i = i + 1
    yield out

cell histogram(data: Tensor<u32, [128]>, bins: Tensor<u32, [16]>):
    val mut i = 0
    while i < 128 invariant i <= 128:
        val v = tensor.get(data, i)
        if v < 16 && v >= 0:
            val c = tensor.get(bins, v)
            tensor.set(bins, v, c + 1)
        else:
            val last = tensor.get(bins, 15)
            tensor.set(bins, 15, last + 1)
        i = i + 1

cell matmul(a: Tensor<u32, [8, 8]>, b: Tensor<u32, [8, 8]>, c: Tensor<u32, [8, 8]>):
    val mut row = 0
    while row < 8 invariant row <= 8:
        val mut col = 0
        while col < 8 invariant col <= 8:
            val mut k = 0
            val mut acc: u32 = 0
            while k < 8 invariant k <= 8:
                acc = acc + tensor.get(a, row * 8 + k) * tensor.get(b, k * 8 + col)
                k = k + 1
            tensor.set(c, row * 8 + col, acc)
            col = col + 1
        row = row + 1

cell clamp_levels(levels: Tensor<u32, [32]>):
    val mut i = 0
    while i < 32 invariant i <= 32:
        val v = tensor.get(levels, i)
        val mut out: u32[0..100] = 0
        if v <= 100 && v >= 0:
            out = v
        else:
            out = 100
        tensor.set(levels, i, out)
        i = i + 1

cell window(buf: Tensor<u32, [256]>, start: u32, width: u32[1..16]):
    if start + width <= 256:
        val mut j = 0
        while j < width:
            val x = tensor.get(buf, start + j)
            tensor.set(buf, start + j, x / 2)
            j = j + 1

cell decode(cmd: u32, regs: Tensor<u32, [8]>):
    if cmd < 8:
        val r = tensor.get(regs, cmd)
        tensor.set(regs, cmd, r + 1)
    else:
        if cmd < 16:
            val r = tensor.get(regs, cmd - 8)
            tensor.set(regs, cmd - 8, 0)
        else:
            io.println("unknown command")

cell blur(img: Tensor<u32, [16, 16]>, out: Tensor<u32, [16, 16]>):
    val mut y = 1
    while y < 15 invariant y <= 15 && y >= 1:
        val mut x = 1
        while x < 15 invariant x <= 15 && x >= 1:
            val up = tensor.get(img, (y - 1) * 16 + x)
            val down = tensor.get(img, (y + 1) * 16 + x)
            val left = tensor.get(img, y * 16 + x - 1)
            val right = tensor.get(img, y * 16 + x + 1)
            val centre = tensor.get(img, y * 16 + x)
            tensor.set(out, y * 16 + x, (up + down + left + right + centre) / 5)
            x = x + 1
        y = y + 1

cell sort_pass(v: Tensor<u32, [32]>):
    val mut i = 0
    while i < 31:
        val a = tensor.get(v, i)
        val b = tensor.get(v, i + 1)
        if a > b:
            tensor.set(v, i, b)
            tensor.set(v, i + 1, a)
        i = i + 1

cell fir(x: Tensor<u32, [40]>, taps: Tensor<u32, [8]>, y: Tensor<u32, [40]>):
    val mut n = 7
    while n < 40 invariant n <= 40 && n >= 7:
        val mut acc: u32 = 0
        val mut k = 0
        while k < 8 invariant k <= 8 && k >= 0:
            acc = acc + tensor.get(taps, k) * tensor.get(x, n - k)
            k = k + 1
        tensor.set(y, n, acc)
        n = n + 1

cell ring_push(ring: Tensor<u32, [64]>, head: u32, value: u32):
    if head < 64:
        tensor.set(ring, head, value)
        val mut next: u32[0..63] = 0
        if head < 63:
            next = head + 1
        yield next
    yield 0

render:
    val frame = tensor.new(12)
    frame -> tensor.set(0, 1)
    frame -> tensor.set(11, 1)
    io.println("frame ready")
)~";

// One sensor channel of `size` samples: calibration, gain, and a check of
// the first and last sample.
std::string channel(int k, int size) {
  std::string s = std::to_string(size);
  std::string n = std::to_string(k);
  // The loop bound and the last read both come from size: with size 16 the loop ends at i = 16 and
  // the final read is tensor.get(out, 15).
  return "\ncell channel" + n + "(raw: Tensor<u32, [" + s + "]>, cal: Tensor<u32, [" + s +
         "]>, out: Tensor<u32, [" + s + "]>, gain: u32):\n"
         "    val mut i = 0\n"
         "    while i < " + s + ":\n"
         "        val r = tensor.get(raw, i)\n"
         "        val c = tensor.get(cal, i)\n"
         "        if r > c:\n"
         "            tensor.set(out, i, (r - c) * gain)\n"
         "        else:\n"
         "            tensor.set(out, i, 0)\n"
         "        i = i + 1\n"
         "    val first = tensor.get(out, 0)\n"
         "    val last = tensor.get(out, " + std::to_string(size - 1) + ")\n"
         "    if first > last:\n"
         "        io.println(\"channel " + n + " is falling\")\n";
}


// kCore with every cell renamed by `suffix`, so that copies can stand side by side.
std::string renamed_core(std::string_view suffix) {
  // Only cell definitions at the start of a line are renamed; everything else, the render block
  // included, is copied unchanged in each copy.
  std::string out;
  std::string_view text = kCore;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t cell = text.find("\ncell ", at);
    if (cell == std::string_view::npos) {
      out += text.substr(at);
      break;
    }
    // The suffix goes right before the parameter list, so "cell smooth(" becomes "cell smooth_1(".
    std::size_t paren = text.find('(', cell);
    out += text.substr(at, paren - at);
    out += suffix;
    // Resuming at the '(' makes the next search start after the name just renamed.
    at = paren;
  }
  return out;
}

}  // namespace

std::string generate_program(std::size_t min_bytes, std::uint32_t seed) {
  std::string out;
  // The loop stops right after a unit crosses min_bytes, so the extra room allows for that final
  // unit.
  out.reserve(min_bytes + 4096);
  Writer w(out);
  Rng rng(seed);
  prelude(w);
  // Units are appended until the text reaches min_bytes, and unit numbers start at 0 and never
  // repeat.
  for (std::uint64_t i = 0; out.size() < min_bytes; ++i) unit(w, rng, i);
  return out;
}

std::string dense_program(std::size_t min_lines) {
  std::string text = kCore;
  // 16 << (k % 4) gives sizes 16, 32, 64, 128, 16, 32, 64, 128 across the eight channels.
  for (int k = 0; k < 8; ++k) text += channel(k, 16 << (k % 4));
  // Newlines are recounted after each copy; copy 1 adds cells named with "_1" and channels 8 to
  // 15, so no name repeats.
  for (int copy = 1; static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < min_lines;
       ++copy) {
    text += renamed_core("_" + std::to_string(copy));
    for (int k = 0; k < 8; ++k) text += channel(8 * copy + k, 16 << (k % 4));
  }
  return text;
}

// Three header lines plus two per access: 400 accesses make 803 lines and 800 make 1603.
std::string long_body_program(std::size_t accesses) {
  std::string n = std::to_string(accesses);
  std::string text = "extern cell read_sensor(channel: u32): u32\ncell long_body():\n    val t = tensor.new(" + n + ")\n";
  for (std::size_t k = 0; k < accesses; ++k) {
    std::string i = std::to_string(k);
    text += "    val r" + i + " = read_sensor(" + i + ")\n    tensor.set(t, " + i + ", r" + i + ")\n";
  }
  return text;
}

std::string store_read_program(std::size_t lines) {
  // Each step is two lines. An index is a read's value, or that plus a u32,
  // so it stays below 2^33 whatever was stored; every store may be to the
  // element each later read reads.
  std::string text = "cell stores(t: Tensor<u32, [8589934592]>, n: u32):\n    val r0 = n\n";
  // Two header lines plus two per step: with lines = 10 the steps run from 0 to 3, giving exactly
  // 10 lines; an odd count ends one line past it.
  for (std::size_t step = 0; 2 * step + 2 < lines; ++step) {
    std::string r = "r" + std::to_string(step);
    text += "    tensor.set(t, " + r + ", " + std::to_string(step) + ")\n";
    // Each read's index is the previous read's value plus n, so every read depends on the stores
    // before it.
    text += "    val r" + std::to_string(step + 1) + " = tensor.get(t, " + r + " + n)\n";
  }
  return text;
}

// Three header lines, one addition per requested line and a closing read; the index a - a is 0
// whatever a holds, which fits the one-slot tensor.
std::string accumulator_program(std::size_t lines) {
  std::string text = "cell accumulate(b: u32):\n    val t = tensor.new(1)\n    val mut a: u32 = 0\n";
  for (std::size_t k = 0; k < lines; ++k) text += "    a = a + b\n";
  return text + "    tensor.get(t, a - a)\n";
}

}  // namespace vesk::bench
