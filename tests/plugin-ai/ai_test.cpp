// The model-contract plugin on whole programs: models written into a
// temporary folder, programs through the analysis run, and the diagnostics
// the editor would get.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "lsp/analysis.h"
#include "plugin-ai/ai.h"
#include "support/marked.h"
#include "support/onnx_bytes.h"
#include "support/temp_dir.h"
#include "support/verify_options.h"
#include "verify/fixture.h"

namespace vesk::ai {
namespace {

using namespace vesk::testing::onnx_bytes;
using lsp::Diagnostic;
using lsp::DiagnosticSeverity;
using vesk::testing::mark;
using vesk::testing::Marked;
using vesk::testing::Markers;

// The models every program may name, under $DIR.
class ModelPrograms : public ::testing::Test {
 protected:
  // Runs once for the whole suite. Every model file lives in one shared temporary folder, written
  // before any test runs and reused by all of them.
  static void SetUpTestSuite() {
    dir_ = new vesk::testing::TempDir("vesk-ai-test");
    // Builds a model with one input "x" and one output "y" from raw dimension fields, used below
    // for named or valueless dimensions.
    const auto with_input = [](std::string_view input_dims, std::string_view output_dims) {
      return model(graph(input(tensor_info("x", input_dims)) + output(tensor_info("y", output_dims))));
    };
    // classifier and head chain as 1x3x224x224 to 1x1000 to 10. head_999 wants 1x999, so feeding
    // it the classifier's output is a mismatch.
    dir_->write("classifier.onnx", fixed_model({1, 3, 224, 224}, {1, 1000}));
    dir_->write("head.onnx", fixed_model({1, 1000}, {10}));
    dir_->write("head_999.onnx", fixed_model({1, 999}, {10}));
    dir_->write("pair.onnx", fixed_model({2}, {1}));
    dir_->write("scalar.onnx", fixed_model({}, {2}));
    // Zero, -1 and an output of 0 are each expected below to be rejected as dynamic dimensions.
    dir_->write("zero.onnx", fixed_model({0, 3}, {1}));
    dir_->write("minus_one.onnx", fixed_model({4, -1}, {1}));
    dir_->write("unknown_output.onnx", fixed_model({2}, {0}));
    dir_->write("symbolic.onnx", with_input(dim_value(1) + dim_param("batch"), dims_of({1})));
    dir_->write("symbolic_in_unknown_out.onnx", with_input(dim_param("batch"), dims_of({-1})));
    // This is a dimension with neither value nor name. The proved cases expect it to be left out
    // of the contract, leaving just 5.
    dir_->write("dropped.onnx", with_input(field(1, "") + dim_value(5), dims_of({1})));
    const auto ones = [](int n) {
      std::string dims;
      for (int i = 0; i < n; ++i) dims += dim_value(1);
      return dims;
    };
    // 256 and 257 ones straddle the dimension limit that the rejected cases check. The
    // million-wide output checks that reading ends at that limit.
    dir_->write("wide_256.onnx", with_input(ones(256), dims_of({1})));
    dir_->write("wide_257.onnx", with_input(ones(257), dims_of({1})));
    dir_->write("million_outputs.onnx", with_input(dims_of({1}), ones(1000000)));
    // 300 ones before a named dimension, and a named input beside a 300-wide output, check that
    // the symbolic error is still reported past the limit.
    dir_->write("wide_symbolic.onnx", with_input(ones(300) + dim_param("batch"), dims_of({1})));
    dir_->write("symbolic_beside_wide.onnx", with_input(dim_param("batch"), ones(300)));
    // An empty file, a graph with no output and an input with no shape each fail while the
    // contract is read.
    dir_->write("empty.onnx", "");
    dir_->write("no_output.onnx", model(graph(input(tensor_info("x", dims_of({1}))))));
    dir_->write("shapeless.onnx", model(graph(input(shapeless_info("x")) + output(tensor_info("y", dims_of({1}))))));
    // A folder and a FIFO give paths that exist but are not regular files.
    dir_->folder("folder.onnx");
    ::mkfifo((dir_->path() / "fifo.onnx").c_str(), 0600);
  }
  // Resets the pointer after deleting the folder object, so no later use sees a dangling value.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Replaces every "$DIR" (4 characters) with the folder's path, searching again from the start
  // after each replacement.
  static std::string with_dir(std::string text) {
    for (std::size_t at; (at = text.find("$DIR")) != std::string::npos;) text.replace(at, 4, dir_->path().string());
    return text;
  }

  // Shared by all tests of the suite. It is set in SetUpTestSuite and null outside it.
  static vesk::testing::TempDir* dir_;
};
vesk::testing::TempDir* ModelPrograms::dir_ = nullptr;

// Parsed once on first use and then kept. Its folder holds none of the models, so a relative model
// path cannot be found beside the document.
const lsp::Uri& document() {
  static const lsp::Uri uri = *lsp::Uri::parse("file:///elsewhere/project/main.vesk");
  return uri;
}

// The analysis run on a document at document(), under the test run's options.
std::vector<Diagnostic> analyze(std::string_view text) {
  // UTF-16 columns equal byte columns for ASCII text, which is what range_of computes.
  return lsp::analyze_document(document(), text, lsp::PositionEncoding::Utf16,
                               vesk::testing::verify_options());
}

// The protocol range of a span in ASCII text.
lsp::Range range_of(std::string_view text, Span span) {
  const auto position = [&](std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return lsp::Position{static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n')),
                         static_cast<std::uint32_t>(offset - line_start)};
  };
  return {position(span.offset), position(span.offset + span.length)};
}

// "(= (tensor_dim X 0) (model_in_dim M 0)) AND ..." for n dimensions.
std::string equalities(std::string_view tensor, std::string_view model, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += " AND ";
    out += "(= (tensor_dim " + std::string(tensor) + " " + std::to_string(i) + ") (model_in_dim " +
           std::string(model) + " " + std::to_string(i) + "))";
  }
  return out;
}

// One expected verified diagnostic. dims is the count quoted in the message, span is an index into
// the marked spans, and smt is the text after "SMT: ".
struct Alert {
  int dims = 0;
  std::size_t span = 0;  // marker of the call
  std::string smt;
};

struct ProvedCase {
  std::string name;
  std::string source;  // $DIR names the models' folder; [[...]] marks the calls
  std::vector<Alert> alerts;
};

// Diagnostics must arrive in the same order as want. The size check is an ASSERT so the loop never
// reads past got, and its message shows the first diagnostic to explain an unexpected one. The
// related information must point at the same document and range.
void expect_alerts(const Marked& src, const std::vector<Diagnostic>& got, const std::vector<Alert>& want) {
  ASSERT_EQ(got.size(), want.size()) << (got.empty() ? "" : got[0].message);
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Diagnostic& d = got[i];
    const lsp::Range range = range_of(src.text, src.spans.at(want[i].span));
    EXPECT_EQ(d.severity, DiagnosticSeverity::Information) << d.message;
    EXPECT_EQ(d.code, "nexus:vesk-ai;kind=verified");
    EXPECT_EQ(d.source, "vesk-nexus");
    EXPECT_EQ(d.message, "Verified by Vesk-AI Plugin: input tensor shape matches model contract (" +
                             std::to_string(want[i].dims) + " dims).");
    EXPECT_EQ(d.range, range);
    const std::vector<lsp::DiagnosticRelatedInformation> smt = {
        {.location = {document(), range}, .message = "SMT: " + want[i].smt}};
    EXPECT_EQ(d.related_information, smt);
  }
}

TEST_F(ModelPrograms, MatchingInputsAreProved) {
  // Models are numbered in load order, so in the chained case the second load is model1. There,
  // the unnamed result fed to it appears as tensor2. In the two-loads case, b is model1 but its
  // alert comes first because its call comes first.
  const ProvedCase cases[] = {
      {.name = "the method form proves every input dimension",
       .source = R"~(
cell classify(img: Tensor<u32, [1, 3, 224, 224]>):
    val m = ai.load_model("$DIR/classifier.onnx")
    val out = [[m.infer(img)]]
    yield out
)~",
       .alerts = {{4, 0, equalities("img", "model0", 4)}}},
      {.name = "the call form",
       .source = R"~(
cell classify(img: Tensor<u32, [1, 3, 224, 224]>):
    val m = ai.load_model("$DIR/classifier.onnx")
    val out = [[ai.infer(m, img)]]
)~",
       .alerts = {{4, 0, equalities("img", "model0", 4)}}},
      {.name = "the call form with named arguments in the other order",
       .source = R"~(
cell classify(img: Tensor<u32, [1, 3, 224, 224]>):
    val m = ai.load_model(path: "$DIR/classifier.onnx")
    val out = [[ai.infer(input: img, model: m)]]
)~",
       .alerts = {{4, 0, equalities("img", "model0", 4)}}},
      {.name = "dimensions past the contract's count are not looked at",
       .source = R"~(
cell classify(img: Tensor<u32, [1, 3, 224, 224, 9]>):
    val m = ai.load_model("$DIR/classifier.onnx")
    val out = [[m.infer(img)]]
)~",
       .alerts = {{4, 0, equalities("img", "model0", 4)}}},
      {.name = "a result has the model's output dimensions",
       .source = R"~(
cell classify(img: Tensor<u32, [1, 3, 224, 224]>):
    val m = ai.load_model("$DIR/classifier.onnx")
    val h = ai.load_model("$DIR/head.onnx")
    val scores = [[m.infer(img)]]
    val best = [[h.infer(scores)]]
)~",
       .alerts = {{4, 0, equalities("img", "model0", 4)}, {2, 1, equalities("tensor2", "model1", 2)}}},
      {.name = "a scalar input proves nothing, leaves no record and still gives a shaped result",
       .source = R"~(
cell f(x: Tensor<u32>):
    val s = ai.load_model("$DIR/scalar.onnx")
    val p = ai.load_model("$DIR/pair.onnx")
    val y = s.infer(x)
    val z = [[p.infer(y)]]
)~",
       .alerts = {{1, 0, equalities("tensor2", "model1", 1)}}},
      {.name = "a dimension without value or name is not part of the contract",
       .source = R"~(
cell f(x: Tensor<u32, [5]>):
    val m = ai.load_model("$DIR/dropped.onnx")
    val y = [[m.infer(x)]]
)~",
       .alerts = {{1, 0, equalities("x", "model0", 1)}}},
      {.name = "two loads of one file are two models with a contract each",
       .source = R"~(
cell f(x: Tensor<u32, [2]>):
    val a = ai.load_model("$DIR/pair.onnx")
    val b = ai.load_model("$DIR/pair.onnx")
    val y = [[b.infer(x)]]
    val z = [[a.infer(x)]]
)~",
       .alerts = {{1, 0, equalities("x", "model1", 1)}, {1, 1, equalities("x", "model0", 1)}}},
      {.name = "a written result shape that agrees with the model's output",
       .source = R"~(
cell f(x: Tensor<u32, [2]>):
    val net = ai.load_model("$DIR/pair.onnx")
    val y: Tensor<u32, [1]> = [[ai.infer(net, x)]]
    val z = tensor.get(y, 0)
)~",
       .alerts = {{1, 0, equalities("x", "model0", 1)}}},
      {.name = "a shape of 256 dims is within the limit",
       .source = "cell f():\n    val m = ai.load_model(\"$DIR/wide_256.onnx\")\n",
       .alerts = {}},
      // The branch's copy numbers from the same counter, so both loads make
      // model0; the later contract must be the one infer counts.
      {.name = "a later contract under the same constant text replaces the earlier",
       .source = R"~(
cell f(c: u32, x: Tensor<u32, [2]>):
    if c > 0:
        val a = ai.load_model("$DIR/classifier.onnx")
    val b = ai.load_model("$DIR/pair.onnx")
    val y = [[b.infer(x)]]
)~",
       .alerts = {{1, 0, equalities("x", "model0", 1)}}},
  };
  // mark removes the [[ ]] markers and records their spans, so both the analysis and the expected
  // ranges use the unmarked text.
  for (const ProvedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Marked src = mark(with_dir(c.source), Markers::kBrackets);
    expect_alerts(src, analyze(src.text), c.alerts);
  }
}

struct RejectedCase {
  std::string name;
  std::string source;   // $DIR names the models' folder; [[...]] marks the span
  std::string message;  // after "Duredavi Alert: "; a regular expression when pattern
  bool pattern = false;
};

// Parentheses are escaped so they match literally. The closing (.|\n)* lets the rest of the
// message span lines, since . alone does not match a newline.
constexpr std::string_view kMismatch =
    R"(vesk-core: Inference Error: input tensor shape does not match model contract \(failed when .*\)(.|\n)*)";

TEST_F(ModelPrograms, RejectedProgramsGetOneError) {
  // These are the two shape messages shared by several of the cases below.
  const std::string dynamic = "dynamic/unknown ONNX dims are not supported yet (please export a fixed-shape model)";
  const std::string symbolic = "symbolic ONNX dims are not supported yet (please export a fixed-shape model)";
  // Builds a one-line program whose only marked span is the quoted path literal, quotes included.
  const auto load = [](std::string_view file) {
    return "cell f():\n    val m = ai.load_model([[\"$DIR/" + std::string(file) + "\"]])\n";
  };
  // Keeps "$DIR" in the message, which is expanded later in the same way as the source.
  const auto unreadable = [](std::string_view file, std::string_view why) {
    return "vesk-ai: failed to read ONNX model contract from '$DIR/" + std::string(file) + "': " + std::string(why);
  };
  // Mismatches are matched as patterns because the detail after "failed when" is not fixed here.
  // The last case expects the symbolic input message even though the output is unknown too.
  const RejectedCase cases[] = {
      {.name = "an input of another shape",
       .source = R"~(
cell classify(img: Tensor<u32, [1, 3, 224, 225]>):
    val m = ai.load_model("$DIR/classifier.onnx")
    val out = m.infer([[img]])
)~",
       .message = std::string(kMismatch),
       .pattern = true},
      {.name = "an input without a declared shape",
       .source = R"~(
cell classify(img: Tensor<u32>):
    val m = ai.load_model("$DIR/classifier.onnx")
    val out = ai.infer(m, [[img]])
)~",
       .message = std::string(kMismatch),
       .pattern = true},
      {.name = "an input of another shape, named before the model",
       .source = R"~(
cell classify(img: Tensor<u32, [1, 3, 224, 225]>):
    val m = ai.load_model("$DIR/classifier.onnx")
    val out = ai.infer(input: [[img]], model: m)
)~",
       .message = std::string(kMismatch),
       .pattern = true},
      {.name = "a result fed to a model that wants another shape",
       .source = R"~(
cell classify(img: Tensor<u32, [1, 3, 224, 224]>):
    val m = ai.load_model("$DIR/classifier.onnx")
    val h = ai.load_model("$DIR/head_999.onnx")
    val scores = m.infer(img)
    val best = h.infer([[scores]])
)~",
       .message = std::string(kMismatch),
       .pattern = true},
      {.name = "a model that was not loaded in this body",
       .source = R"~(
cell f(m: Model, x: Tensor<u32>):
    val y = [[m]].infer(x)
)~",
       .message = "vesk-ai: model contract is unknown; bind ai.load_model(...) to a val before calling infer"},
      {.name = "a path that is not a literal",
       .source = R"~(
cell f(p: String):
    val m = ai.load_model([[p]])
)~",
       .message = "vesk-ai: ai.load_model path must be a string literal"},
      {.name = "a missing file", .source = load("missing.onnx"), .message = unreadable("missing.onnx", "No such file or directory")},
      {.name = "a folder", .source = load("folder.onnx"), .message = unreadable("folder.onnx", "Is a directory")},
      {.name = "a FIFO", .source = load("fifo.onnx"), .message = unreadable("fifo.onnx", "not a regular file")},
      {.name = "a device",
       .source = "cell f():\n    val m = ai.load_model([[\"/dev/zero\"]])\n",
       .message = "vesk-ai: failed to read ONNX model contract from '/dev/zero': not a regular file"},
      {.name = "an empty file", .source = load("empty.onnx"), .message = unreadable("empty.onnx", "ONNX model missing graph field")},
      {.name = "a graph without outputs", .source = load("no_output.onnx"), .message = unreadable("no_output.onnx", "ONNX graph missing output")},
      {.name = "an input without a shape", .source = load("shapeless.onnx"),
       .message = unreadable("shapeless.onnx", "ONNX input type missing tensor shape")},
      {.name = "a dimension of 0", .source = load("zero.onnx"), .message = "vesk-ai: " + dynamic},
      {.name = "a dimension of -1", .source = load("minus_one.onnx"), .message = "vesk-ai: " + dynamic},
      {.name = "an unknown output dimension", .source = load("unknown_output.onnx"), .message = "vesk-ai: " + dynamic},
      {.name = "a symbolic dimension", .source = load("symbolic.onnx"), .message = "vesk-ai: " + symbolic},
      {.name = "a shape of more than 256 dims", .source = load("wide_257.onnx"),
       .message = "vesk-ai: ONNX shapes of more than 256 dims are not supported"},
      {.name = "a million dims end at once", .source = load("million_outputs.onnx"),
       .message = "vesk-ai: ONNX shapes of more than 256 dims are not supported"},
      {.name = "a long shape still names its symbolic dim", .source = load("wide_symbolic.onnx"),
       .message = "vesk-ai: " + symbolic},
      {.name = "a symbolic input beside a long output", .source = load("symbolic_beside_wide.onnx"),
       .message = "vesk-ai: " + symbolic},
      {.name = "inputs are converted before outputs", .source = load("symbolic_in_unknown_out.onnx"),
       .message = "vesk-ai: " + symbolic},
  };
  for (const RejectedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Marked src = mark(with_dir(c.source), Markers::kBrackets);
    // The expected message also carries "$DIR", so it is expanded the same way as the source.
    const std::string message = with_dir(c.message);
    const std::vector<Diagnostic> got = analyze(src.text);
    // There must be exactly one diagnostic, an error from the verifier, and its range must equal
    // the single marked span.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, "vesk::verify");
    EXPECT_EQ(got[0].severity, DiagnosticSeverity::Error);
    // regex_match must cover the whole message, so the alert prefix is added to the pattern as
    // well.
    if (c.pattern) {
      EXPECT_TRUE(std::regex_match(got[0].message, std::regex("Duredavi Alert: " + message))) << got[0].message;
    } else {
      EXPECT_EQ(got[0].message, "Duredavi Alert: " + message);
    }
    ASSERT_EQ(src.spans.size(), 1u);
    EXPECT_EQ(got[0].range, range_of(src.text, src.spans[0]));
  }
}

// The model's output shape and a written shape of another length leave the
// path without a state; without the error, the access past the end below
// would be proved and the inference published as verified.
TEST_F(ModelPrograms, AWrittenResultShapeMayNotContradictTheModel) {
  // pair.onnx outputs one dimension, but the result is declared with 5. The one error sits on the
  // written type, and the get at 100 yields no second diagnostic.
  const Marked src = mark(with_dir(R"~(
cell f(x: Tensor<u32, [2]>):
    val net = ai.load_model("$DIR/pair.onnx")
    val y: [[Tensor<u32, [5]>]] = ai.infer(net, x)
    val z = tensor.get(y, 100)
)~"), Markers::kBrackets);
  const std::vector<Diagnostic> got = analyze(src.text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].code, "vesk::verify");
  EXPECT_EQ(got[0].severity, DiagnosticSeverity::Error);
  EXPECT_EQ(got[0].message, "declared tensor shape contradicts the value's known shape");
  EXPECT_EQ(got[0].range, range_of(src.text, src.spans.at(0)));
  EXPECT_FALSE(got[0].related_information.has_value());
}

// A cell's shaped tensor parameter is a contract: its body rests on the
// shape, so a call must pass a value whose known shape does not contradict
// it. And a model is known by the body that loaded it: a parameter named
// like another cell's model constant is no model of known contract.
TEST_F(ModelPrograms, WhatAModelGivesFitsWhereItIsPassed) {
  const RejectedCase rejected[] = {
      {.name = "a model's output passed where another shape is declared",
       .source = R"~(
cell g(u: Tensor<u32, [4]>):
    yield u.get(3)
cell f(x: Tensor<u32, [2]>):
    val s = ai.load_model("$DIR/scalar.onnx")
    yield g([[s.infer(x)]])
)~",
       .message = "declared tensor shape contradicts the value's known shape"},
      {.name = "a parameter named like another cell's model",
       .source = R"~(
cell a():
    val m = ai.load_model("$DIR/scalar.onnx")
cell b(model0: Model, x: Tensor<u32>):
    val y = [[model0]].infer(x)
    yield tensor.get(y, 1)
)~",
       .message = "vesk-ai: model contract is unknown; bind ai.load_model(...) to a val before calling infer"},
  };
  for (const RejectedCase& c : rejected) {
    SCOPED_TRACE(c.name);
    const Marked src = mark(with_dir(c.source), Markers::kBrackets);
    const std::vector<Diagnostic> got = analyze(src.text);
    ASSERT_EQ(got.size(), 1u);
    // The prefix is added only to plugin messages. The shape contradiction message comes without
    // it, as in the test above.
    EXPECT_EQ(got[0].message, c.message.starts_with("vesk-ai") ? "Duredavi Alert: " + c.message : c.message);
    EXPECT_EQ(got[0].range, range_of(src.text, src.spans.at(0)));
  }
  // scalar.onnx gives a result of shape 2, which matches g's declared [2] and keeps get(1) in
  // range, so nothing is reported.
  const std::string fits = with_dir(R"~(
cell g(u: Tensor<u32, [2]>):
    yield u.get(1)
cell f(x: Tensor<u32, [2]>):
    val s = ai.load_model("$DIR/scalar.onnx")
    yield g(s.infer(x))
)~");
  // On failure, the message of the first unexpected diagnostic is shown.
  EXPECT_TRUE(analyze(fits).empty()) << analyze(fits)[0].message;
}

// A relative model path is found in the process's working directory, not in
// the document's folder, and the error quotes it as written.
TEST_F(ModelPrograms, RelativePathsStartAtTheWorkingDirectory) {
  // The working directory is changed for both analyses and restored before any ASSERT. An ASSERT
  // returns early and would otherwise leave the rest of the suite running in the temporary folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_->path());
  // pair.onnx resolves under the working directory. nested/pair.onnx does not exist there, and the
  // error quotes it as written.
  const std::string found = "cell f(x: Tensor<u32, [2]>):\n    val m = ai.load_model(\"pair.onnx\")\n    val y = m.infer(x)\n";
  const auto proved = analyze(found);
  const auto missing = analyze("cell f():\n    val m = ai.load_model(\"nested/pair.onnx\")\n");
  std::filesystem::current_path(before);

  ASSERT_EQ(proved.size(), 1u);
  EXPECT_EQ(proved[0].code, "nexus:vesk-ai;kind=verified");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].message,
            "Duredavi Alert: vesk-ai: failed to read ONNX model contract from 'nested/pair.onnx': No such file or directory");
}

// Argument counts the checker rejects first; the plugin has its own answer.
TEST(ModelCallsPastTheChecker, WrongArgumentCounts) {
  // Only the model plugin's call check is installed, and each case is marked as reaching it past
  // the checker.
  const nexus::PluginSet plugins = nexus::PluginSet::model(ai_check_call);
  // A flow source counts as one more argument: "a" -> ai.load_model("b") has two arguments, and x
  // -> ai.infer(m, x) has three.
  const verify::testing::ProgramCase cases[] = {
      {.name = "ai.load_model without a path",
       .source = "cell f():\n    val m = [[ai.load_model()]]\n",
       .message = "Duredavi Alert: vesk-ai: ai.load_model expects 1 arg (string literal path)",
       .past_checker = true},
      {.name = "ai.load_model as a flow target has two",
       .source = "cell f():\n    val m = [[\"a\" -> ai.load_model(\"b\")]]\n",
       .message = "Duredavi Alert: vesk-ai: ai.load_model expects 1 arg (string literal path)",
       .past_checker = true},
      {.name = "infer with the model alone",
       .source = "cell f(m: Model):\n    val y = [[m.infer()]]\n",
       .message = "Duredavi Alert: vesk-ai: ai.infer expects 2 args (model, input)",
       .past_checker = true},
      {.name = "infer as a flow target with both arguments has three",
       .source = "cell f(m: Model, x: Tensor<u32>):\n    val y = [[x -> ai.infer(m, x)]]\n",
       .message = "Duredavi Alert: vesk-ai: ai.infer expects 2 args (model, input)",
       .past_checker = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    verify::testing::expect_verdict(c, plugins);
  }
}

}  // namespace
}  // namespace vesk::ai
