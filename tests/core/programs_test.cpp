/*
 * Reads every .vesk file in the configured programs directory, parses it and runs a fresh semantic
 * checker over it; any file that fails either step fails the test, with its path and the message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/sema.h"
#include "parse/parser.h"

namespace vesk::core {
namespace {

// Realistic whole programs that must check clean.
TEST(CheckPrograms, CheckClean) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VESK_CORE_PROGRAMS_DIR)) {
    if (entry.path().extension() != ".vesk") continue;
    ++seen;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto module = parse::parse_source(text.str());
    ASSERT_TRUE(module.has_value()) << entry.path() << ": " << module.error().message();
    Checker checker = checker_new();
    auto result = check_module(checker, *module);
    EXPECT_TRUE(result.has_value()) << entry.path() << ": " << result.error();
  }
  // Keeps a missing or emptied directory from passing with nothing checked.
  EXPECT_GE(seen, 3);
}

}  // namespace
}  // namespace vesk::core
