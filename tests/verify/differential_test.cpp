// The benchmark programs verified with every question also put to a fresh
// solver over the same facts: a differing answer is a panic, which fails the
// test. (The other verify tests run the same way under the "Differential:"
// prefix.)

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "program_gen.h"
#include "verify/solver.h"

namespace vesk::verify {
namespace {

using namespace testing;

TEST(Differential, BenchmarkProgramsGetTheSameAnswers) {
  VerifyOptions differential;
  differential.differential = true;
  struct Case {
    std::string name;
    std::string source;
  };
  const Case cases[] = {
      {.name = "dense numeric cells", .source = bench::dense_program()},
      {.name = "generated units", .source = bench::generate_program(48 << 10)},
      {.name = "one long body", .source = bench::long_body_program(200)},
  };
  for (const Case& c : cases) {
    auto outcome = verify_source(c.source, declining_plugins(), true, {}, differential);
    ASSERT_TRUE(outcome.has_value()) << c.name;
    EXPECT_TRUE(outcome->has_value()) << c.name << ": " << outcome->error().message;
  }
}

}  // namespace
}  // namespace vesk::verify
