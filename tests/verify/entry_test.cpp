// The entry: post-passes after the bodies, the records taken out at the
// end, and a broken term that becomes a panic.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "base/panic.h"
#include "parse/parser.h"
#include "support/declining_plugins.h"
#include "verify/solver.h"

namespace vesk::verify {
namespace {

using namespace testing;

// Pass names are appended by the passes themselves as they run, so the list shows both which
// passes ran and their order.
struct EntryRun {
  std::vector<std::string> passes;  // the post-passes that ran, in order
  Outcome outcome;
};

// Two post-passes are built, "geometry" and "style". Each records its name, runs a satisfiable
// query on the shared context, pushes an alert and, if listed in failing_passes, returns an error.
// The lambdas hold r by reference, which stays valid because verify_program finishes before r is
// returned.
EntryRun run(const std::string& source, std::vector<std::string> failing_passes = {}) {
  EntryRun r{{}, {}};
  auto module = parse::parse_source(source);
  EXPECT_TRUE(module.has_value()) << source;
  // On a parse failure, passes stays empty and the outcome is default-constructed.
  if (!module) return r;
  std::vector<PostPass> passes;
  for (std::string name : {"geometry", "style"}) {
    bool fails = std::find(failing_passes.begin(), failing_passes.end(), name) != failing_passes.end();
    passes.push_back([&r, name, fails](const parse::Module&, z3::context& ctx,
                                       nexus::NexusRegistry& registry) -> std::optional<VerifyError> {
      r.passes.push_back(name);
      z3::solver solver = make_solver(ctx);
      solver.add(ctx.int_const("w") > 1920);
      EXPECT_EQ(solver.check(), z3::sat);
      registry.push_alert({.plugin = name, .message = name + " looked"});
      if (fails) return plain_error(name + " failed", {0, 1});
      return std::nullopt;
    });
  }
  auto ctx = make_solver_context();
  nexus::NexusRegistry registry;
  nexus::PluginSet plugins = declining_plugins();
  r.outcome = verify_program(*module, *ctx, registry, plugins, passes, vesk::testing::verify_options());
  return r;
}

TEST(Entry, PostPassesRunAfterTheBodiesAndTheirRecordsComeBack) {
  EntryRun r = run("val x = 1\n");
  // The outcome holds two records, one alert from each pass in run order, so index 1 is style's.
  EXPECT_EQ(r.passes, (std::vector<std::string>{"geometry", "style"}));
  ASSERT_TRUE(r.outcome.has_value());
  ASSERT_EQ(r.outcome->size(), 2u);
  EXPECT_EQ((*r.outcome)[1].message, "style looked");
}

TEST(Entry, TheFirstFailingPostPassEndsTheRun) {
  EntryRun r = run("val x = 1\n", {"geometry"});
  // "style" never runs once "geometry" returns an error.
  EXPECT_EQ(r.passes, std::vector<std::string>{"geometry"});
  ASSERT_FALSE(r.outcome.has_value());
  EXPECT_EQ(r.outcome.error().message, "geometry failed");
}

TEST(Entry, AFailingBodyStopsBeforeThePostPasses) {
  // The first cell indexes a one-element tensor at 1, so it fails. That happens before the second
  // cell or any post-pass could be reached.
  EntryRun r = run("cell f():\n    val t = tensor.new(1)\n    val a = tensor.get(t, 1)\n"
              "cell g():\n    val m = hw.open(\"x\")\n");
  EXPECT_TRUE(r.passes.empty());
  ASSERT_FALSE(r.outcome.has_value());
  EXPECT_TRUE(r.outcome.error().message.starts_with("tensor access may be out of bounds"));
}

TEST(Entry, ATermOfTheWrongSortIsAPanic) {
  // A plugin that answers with a Boolean breaks the encoder's invariant.
  nexus::PluginSet plugins = nexus::PluginSet::hardware_and_model(
      [](const nexus::PluginCall&, nexus::NexusHost& host) -> nexus::PluginOutcome {
        return host.context().bool_val(true);
      },
      vesk::testing::decline_call);
  auto module = parse::parse_source("cell f():\n    val t = tensor.new(broken())\n");
  ASSERT_TRUE(module.has_value());
  auto ctx = make_solver_context();
  nexus::NexusRegistry registry;
  // The wrong-sort term surfaces as a thrown Panic, not as an error in the returned outcome.
  EXPECT_THROW(verify_program(*module, *ctx, registry, plugins, {}, vesk::testing::verify_options()), vesk::Panic);
}

}  // namespace
}  // namespace vesk::verify
