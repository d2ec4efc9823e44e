// A real editor: Neovim, headless, with vesk-lsp as its language server,
// reads a syntax error back through its own diagnostic API.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lsp_client.h"

namespace vesk::lsp::testing {
namespace {

// Splits PATH at each ':' and returns the first directory's "nvim" that access() reports
// executable. An unset PATH reads as empty, which gives nullopt, and the test then skips.
std::optional<std::filesystem::path> find_nvim() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const auto candidate = std::filesystem::path(dir) / "nvim";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

TEST(Neovim, ShowsTheSyntaxErrorOfAnOpenedFile) {
  const auto nvim = find_nvim();
  if (!nvim) GTEST_SKIP() << "nvim is not installed (scripts/setup.sh installs it)";

  // The folder is named by process id and emptied first, so files left by an earlier run with the
  // same id never reach this one.
  const auto dir = std::filesystem::temp_directory_path() / ("vesk-lsp-nvim-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "home");
  const auto source = dir / "main.vesk";
  std::ofstream(source) << "val limit = 10\nval x limit\n";
  const auto result = dir / "diagnostics.txt";
  const auto log = dir / "nvim.log";

  // Every home and XDG variable points at the empty home folder, so no user configuration loads.
  // The Lua script takes the server, document and output paths from the VESK_ variables.
  const auto status = run_with_timeout(
      {nvim->string(), "--headless", "--clean", "-n", "-i", "NONE", "-c",
       "luafile " + std::string(VESK_LSP_TEST_DIR) + "/nvim_diagnostics.lua"},
      {"VESK_LSP_BIN=" + std::string(VESK_LSP_BINARY), "VESK_TEST_FILE=" + source.string(),
       "VESK_TEST_OUT=" + result.string(), "HOME=" + (dir / "home").string(),
       "XDG_CONFIG_HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + (dir / "home").string(),
       "XDG_STATE_HOME=" + (dir / "home").string(), "XDG_CACHE_HOME=" + (dir / "home").string()},
      log, std::chrono::seconds(60));
  std::ifstream log_in(log);
  std::stringstream log_text;
  log_text << log_in.rdbuf();
  ASSERT_EQ(status, 0) << "nvim failed or timed out:\n" << log_text.str();

  std::ifstream in(result);
  std::stringstream got;
  got << in.rdbuf();
  // Line and column from 0, as Neovim's diagnostic API gives them.
  EXPECT_EQ(got.str(), "1\t6\t1\tvesk\tparse error: expected Eq\n") << log_text.str();
  // This line is reached only past the status assertion, so a failed run leaves the folder in
  // place for inspection.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesk::lsp::testing
