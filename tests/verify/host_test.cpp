// The verifier as plugins see it: the host's seven operations, driven by a
// small fake plugin, and the two error conversions.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "parse/parser.h"
#include "verify/host.h"
#include "support/declining_plugins.h"
#include "verify/solver.h"

namespace vesk::verify {
namespace {

using namespace testing;

// Per-run state the fake keeps in the registry.
struct FakeState {
  // Counts the fake.alert calls seen through one registry; each count numbers that alert's
  // message, so the third call pushes "alert 3".
  int alerts = 0;
};

// Takes the calls named fake.*; every other name is declined.
nexus::PluginOutcome fake_check(const nexus::PluginCall& call, nexus::NexusHost& host) {
  const std::string name(call.name);
  z3::context& ctx = host.context();
  // Encodes argument i as an integer term, giving either the term or an error that each branch
  // returns unchanged; at() throws if the call has fewer arguments.
  auto arg_int = [&](std::size_t i) { return host.encode_int(*call.args.at(i)); };
  // The call's value is its argument's own term, so an argument that is not an int, like the bool
  // b in the first case, comes back as the host's encoding error.
  if (name == "fake.int") {
    auto t = arg_int(0);
    if (!t) return t.error();
    return *t;
  }
  if (name == "fake.bool") {
    // Only checks that the argument encodes as a bool; the call's value is the constant 0 whatever
    // the argument was.
    auto t = host.encode_bool(*call.args.at(0));
    if (!t) return t.error();
    return ctx.int_val(0);
  }
  if (name == "fake.bound") {
    auto t = arg_int(0);
    if (!t) return t.error();
    z3::expr goal = *t <= 10;
    // Asks the host about the negated goal, so an error comes back when the argument can exceed 10
    // on the current path; that error is returned as is, keeping its counterexample notes.
    if (auto e = host.prove(!goal, call.args.at(0)->span(), "fake value may exceed 10")) return *e;
    // Assumed only after the proof, so later questions on this path may rely on the argument being
    // at most 10.
    host.assume(goal);
    return *t;
  }
  if (name == "fake.small") {
    auto t = arg_int(0);
    if (!t) return t.error();
    // Assumed with no proof; the branch case shows this fact does not outlive the `if` it was made
    // in.
    host.assume(*t < 5);
    return ctx.int_val(0);
  }
  // Takes its number from the same counter as the encoder: after two foo() calls this constant is
  // hwcap2, and the next foo() gets call3.
  if (name == "fake.fresh") return host.fresh_int("hwcap");
  if (name == "fake.reject") {
    // The fields are message, notes, model, source and span; with source "vesk-iot" the user sees
    // "Duredavi Alert: vesk-iot: fake rejects this".
    return nexus::PluginError{"fake rejects this", {{"see here", call.span}}, std::nullopt,
                              "vesk-iot", call.span};
  }
  if (name == "fake.alert") {
    nexus::NexusRegistry& registry = host.state_map();
    // The FakeState is inserted on first use and fetched again, so the count lives in the registry
    // rather than in the plugin.
    if (registry.get<FakeState>() == nullptr) registry.insert(FakeState{});
    int n = ++registry.get<FakeState>()->alerts;
    registry.push_alert({.plugin = "vesk-fake", .message = "alert " + std::to_string(n),
                         .span = call.span});
    return ctx.int_val(0);
  }
  // Declining lets the plugin set try its other plugin for this call.
  return nexus::NotHandled{};
}

nexus::PluginSet fake_plugins() {
  // fake_check is the first plugin given to hardware_and_model and vesk::testing::decline_call the
  // second.
  return nexus::PluginSet::hardware_and_model(fake_check, vesk::testing::decline_call);
}

// Both patterns name n with some counterexample value and pair it with mark 0, the parameter; the
// case's .span = 1 puts the message itself on the argument.
const std::vector<NoteCase> kNotesN = {
    {R"(n defined here \(counterexample: n = \d+\))", 0},
    {R"(n last assigned here \(counterexample: n = \d+\))", 0},
};

// Each source marks with [[ ]] where its verdict lands; a case with no .message is expected to
// verify.
const ProgramCase kHostCases[] = {
    {.name = "an encoding error reaches the user as a vesk-core alert",
     .source = R"~(
cell f(n: u32):
    val b = n > 3
    val c = fake.int([[b]])
)~",
     .message = "Duredavi Alert: vesk-core: 'b' is not an int in verifier"},
    {.name = "Boolean encodings",
     .source = R"~(
cell f(n: u32):
    val c = fake.bool(n > 3)
    val d = fake.bool([[n]])
)~",
     .message = "Duredavi Alert: vesk-core: 'n' is not a bool in verifier"},
    {.name = "a failed host proof keeps its counterexample notes",
     .source = R"~(
cell f([[n]]: u32):
    val c = fake.bound([[n]])
)~",
     .message = R"(Duredavi Alert: vesk-core: fake value may exceed 10 \(failed when n = \d+\))",
     .pattern = true,
     .span = 1,
     .notes = kNotesN},
    {.name = "host proofs hold under the path's facts",
     .source = R"~(
cell f(n: u32):
    if n < 8:
        val c = fake.bound(n)
    val d = fake.bound(5)
)~"},
    {.name = "what a plugin assumes in a branch stays in the branch",
     .source = R"~(
cell f(n: u32):
    val t = tensor.new(5)
    if 0 == 0:
        val z = fake.small(n)
        val a = tensor.get(t, n)
    val b = tensor.get(t, [[n]])
)~",
     .message = R"(tensor access may be out of bounds \(failed when .*\))",
     .pattern = true,
     .notes = std::nullopt},
    {.name = "plugin constants share the environment's numbering",
     .source = R"~(
cell f():
    val a = foo()
    val b = foo()
    val h = fake.fresh()
    val c = foo()
    if 0 == 0:
        val [[y]]: u32[0..10] = h
)~",
     .message = R"(range-annotated val may be out of bounds \(failed when hwcap2 = .+\))",
     .pattern = true},
    {.name = "the encoder's constants continue after the plugin's",
     .source = R"~(
cell f():
    val a = foo()
    val b = foo()
    val h = fake.fresh()
    val c = foo()
    if 0 == 0:
        val [[y]]: u32[0..10] = c
)~",
     .message = R"(range-annotated val may be out of bounds \(failed when .*call3 = \d+.*\))",
     .pattern = true},
    {.name = "a plugin's own error carries its name and notes",
     .source = R"~(
cell f():
    val c = [[fake.reject()]]
)~",
     .message = "Duredavi Alert: vesk-iot: fake rejects this",
     .notes = std::vector<NoteCase>{{"see here", 0}}},
    {.name = "a flow hands the plugin its source first",
     .source = R"~(
cell f(n: u32):
    if n < 4:
        val c: u32[0..3] = n -> fake.int(9)
)~"},
};

TEST(Host, Verdicts) {
  for (const ProgramCase& c : kHostCases) {
    // The trace names the case and shows its source, since one failing case would otherwise look
    // like any other.
    SCOPED_TRACE(c.name + "\n" + c.source);
    expect_verdict(c, fake_plugins());
  }
}

TEST(Host, OnlyTheModelPluginLeavesHardwareCallsUnhandled) {
  // hw.open is not a fake.* name, so fake_check declines it and, with no other plugin in the set,
  // no plugin handles the call.
  expect_verdict({.name = "hw.open with {vesk-ai}",
                  .source = "cell f():\n    val c = [[hw.open(\"uart\")]]\n",
                  .message = "no Nexus plugin handled call 'hw.open'"},
                 nexus::PluginSet::model(fake_check));
}

VerifyError failure_of(const std::string& source) {
  auto outcome = verify_source(source, fake_plugins());
  // The outcome nests two results: the outer one fails when the run itself did not happen, and the
  // inner one holds a value when verification passed; both count as not failing.
  if (!outcome || outcome->has_value()) {
    ADD_FAILURE() << "expected a failure:\n" << source;
    // A default error lets the caller's later expectations fail instead of dereferencing an empty
    // result.
    return {};
  }
  return outcome->error();
}

TEST(Host, ModelTextOfPassedOnErrors) {
  VerifyError own = failure_of("cell f():\n    val c = fake.reject()\n");
  // A plugin's own error has no model, yet it still gets a counterexample, with no model text and
  // no assignments.
  EXPECT_FALSE(own.model_text.has_value());
  ASSERT_TRUE(own.counterexample.has_value());
  EXPECT_FALSE(own.counterexample->model_text.has_value());
  EXPECT_TRUE(own.counterexample->assignments.empty());

  VerifyError proof = failure_of("cell f(n: u32):\n    val c = fake.bound(n)\n");
  // A failed host proof carries the solver's model both at the top level and in its
  // counterexample, still with no assignments.
  ASSERT_TRUE(proof.model_text.has_value());
  ASSERT_TRUE(proof.counterexample.has_value());
  EXPECT_EQ(proof.counterexample->model_text, proof.model_text);
  EXPECT_TRUE(proof.counterexample->assignments.empty());
}

TEST(Host, AlertsComeBackInPushOrderOncePerVerifiedPass) {
  // The loop has no written invariant: its body is verified for the first
  // candidate and once more when the candidate is checked.
  auto outcome = verify_source(R"~(
cell f(n: u32):
    val first = fake.alert()
    val mut i = 0
    while i < n:
        val a = fake.alert()
        i = i + 1
)~",
                               fake_plugins());
  ASSERT_TRUE(outcome && outcome->has_value());
  std::vector<std::string> messages;
  for (const auto& alert : **outcome) messages.push_back(alert.message);
  // "alert 1" comes from `first`, then the loop body pushes "alert 2" and "alert 3" from its two
  // verified passes.
  EXPECT_EQ(messages, (std::vector<std::string>{"alert 1", "alert 2", "alert 3"}));
}

TEST(Host, AlertsOfAPassVerifiedAgainAreWithdrawn) {
  // The first pass assumes i >= 0, which the pass does not preserve. Where
  // a question of the pass spoke of i, the body is verified again without
  // that fact and only the later pass's proof counts; where none did, the
  // first pass stands.
  struct Case {
    std::string name;
    std::string step;  // the assignment to i
    std::vector<std::string> alerts;
  };
  // Each alerts list is the whole expected result: the withdrawn first pass leaves only "alert 2",
  // the standing one only "alert 1".
  const Case cases[] = {
      {.name = "i is asked about", .step = "i = i - 1", .alerts = {"alert 2"}},
      {.name = "i is not asked about", .step = "i = 0 - 1", .alerts = {"alert 1"}},
  };
  for (const Case& c : cases) {
    // The raw string ends with eight spaces, so the spliced step sits at the loop body's
    // indentation.
    auto outcome = verify_source(R"~(
cell f():
    val mut i = 0
    val mut k = 0
    while k < 3 invariant k <= 3:
        val a = fake.alert()
        )~" + c.step + R"~(
        k = k + 1
)~",
                                 fake_plugins());
    ASSERT_TRUE(outcome && outcome->has_value()) << c.name;
    std::vector<std::string> messages;
    for (const auto& alert : **outcome) messages.push_back(alert.message);
    EXPECT_EQ(messages, c.alerts) << c.name;
  }
}

TEST(Host, AFailedVerificationLeavesTheAlertsInTheRegistry) {
  // tensor.get(t, 1) on a tensor of length 1 is out of bounds, so the run fails after the alert is
  // pushed.
  auto module = parse::parse_source(
      "cell f():\n    val a = fake.alert()\n    val t = tensor.new(1)\n    val b = tensor.get(t, 1)\n");
  ASSERT_TRUE(module.has_value());
  auto ctx = make_solver_context();
  nexus::NexusRegistry registry;
  nexus::PluginSet plugins = fake_plugins();
  // Calling verify_program with a registry of the test's own is what lets the registry be
  // inspected after the failure.
  auto outcome = verify_program(*module, *ctx, registry, plugins, {}, vesk::testing::verify_options());
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(registry.take_alerts().size(), 1u);
}

TEST(Host, ThousandsOfPluginCallsFinish) {
  // Each call proves through the host and assumes what it proved, on the
  // path of a branch and after it.
  std::string src = "cell f(n: u32):\n    if n < 8:\n";
  // Under n < 8 each fake.bound(n) proves n <= 10 from the branch fact.
  for (int k = 0; k < 1500; ++k) src += "        val a" + std::to_string(k) + " = fake.bound(n)\n";
  // The constants k % 11 run from 0 to 10, so every one of these proofs holds too.
  for (int k = 0; k < 1500; ++k) src += "    val b" + std::to_string(k) + " = fake.bound(" + std::to_string(k % 11) + ")\n";
  auto outcome = verify_source(src, fake_plugins());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->has_value()) << outcome->error().message;
}

TEST(Host, Conversions) {
  nexus::RelatedNote note{"x defined here (counterexample: x = 1)", {3, 1}};
  VerifyError refuted{"bound (failed when x = 1)", "model",
                      Counterexample{"model", {{"x", "1"}}, {note}}, {10, 4}};
  // to_plugin_error keeps message, notes, model and span, and names the source "vesk-core".
  nexus::PluginError p = to_plugin_error(refuted);
  EXPECT_EQ(p.message, "bound (failed when x = 1)");
  EXPECT_EQ(p.notes, std::vector<nexus::RelatedNote>{note});
  EXPECT_EQ(p.model, "model");
  EXPECT_EQ(p.source, "vesk-core");
  EXPECT_EQ(p.span, (Span{10, 4}));

  // A plain error becomes a plugin error with no notes and no model.
  nexus::PluginError bare = to_plugin_error(plain_error("'b' is not an int in verifier", {5, 1}));
  EXPECT_TRUE(bare.notes.empty());
  EXPECT_FALSE(bare.model.has_value());

  // sentinel_error prefixes "Duredavi Alert: " and the source, copies the model into both places
  // and keeps the notes, but the assignment x = 1 does not come back.
  VerifyError back = sentinel_error(p);
  EXPECT_EQ(back.message, "Duredavi Alert: vesk-core: bound (failed when x = 1)");
  EXPECT_EQ(back.model_text, "model");
  ASSERT_TRUE(back.counterexample.has_value());
  EXPECT_EQ(back.counterexample->model_text, "model");
  EXPECT_TRUE(back.counterexample->assignments.empty());
  EXPECT_EQ(back.counterexample->notes, std::vector<nexus::RelatedNote>{note});
  EXPECT_EQ(back.span, (Span{10, 4}));

  // Without a model a counterexample is still built, with no model text.
  VerifyError no_model = sentinel_error(bare);
  EXPECT_FALSE(no_model.model_text.has_value());
  ASSERT_TRUE(no_model.counterexample.has_value());
  EXPECT_FALSE(no_model.counterexample->model_text.has_value());
}

}  // namespace
}  // namespace vesk::verify
