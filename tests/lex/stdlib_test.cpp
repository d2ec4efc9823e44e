/*
 * Tests how standard-library modules are found and appended to a document. `inject_imports`
 * appends the files named by "import vesk::name" lines from a module folder under a given root.
 * `stdlib_root` chooses that root from VESK_HOME or from the executable's place, and `stdlib_dir`
 * chooses std or sdk/std under it. `inject_stdlib` reads the real environment. Each case lays out
 * files in a fresh TempDir and calls the function with that folder. The result is compared with
 * text or paths rebuilt by the same helpers. ScopedEnv sets VESK_HOME only for the end-to-end
 * check.
 */
#include "lex/stdlib.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::lex {
namespace {

namespace fs = std::filesystem;

// A file to create, or a folder when the path ends in "/".
struct Entry {
  // Relative to the TempDir; a trailing "/" makes `add` create a folder, and `contents` is then
  // ignored.
  std::string_view path;
  std::string_view contents;
};

// A fresh folder under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  // Gives each TempDir its own uniquely named folder under the system temporary directory.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vesk-stdlib-XXXXXX").string();
    // mkdtemp rewrites the Xs in place inside `pattern`'s buffer, so after success `pattern` holds
    // the real folder name. A constructor cannot return a failure, so it throws instead.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // Uses the error_code overload so the destructor never throws, even if removal fails partway.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Copying is disabled so that two objects never remove the same folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }

  // Paths in test tables start with "$" for this folder; other paths are taken
  // as they stand.
  std::string at(std::string_view path) const {
    // Paths without a leading "$" are returned untouched. This lets tables hold absolute paths
    // such as "/" as well.
    if (!path.starts_with('$')) return std::string(path);
    // Joins by plain string concatenation, so "$" maps to exactly `path_` and "$/home" to `path_`
    // + "/home". These are the same spellings the functions under test are expected to return.
    return path_.native() + std::string(path.substr(1));
  }

  void add(const Entry& entry) const {
    // A folder entry such as "std/io.vesk/" produces a target ending in a separator, and
    // create_directories accepts it.
    const fs::path target = path_ / entry.path;
    if (entry.path.ends_with('/')) {
      fs::create_directories(target);
      return;
    }
    // Parents are created first so nested entries such as "sdk/std/io.vesk" need no separate
    // folder entries.
    fs::create_directories(target.parent_path());
    // Binary mode writes bytes such as "\r\n" or invalid UTF-8 unchanged. The temporary stream is
    // flushed and closed at the end of this statement, before any function under test reads the
    // file.
    std::ofstream(target, std::ios::binary) << entry.contents;
  }

  void add_all(const std::vector<Entry>& entries) const {
    for (const Entry& e : entries) add(e);
  }

 private:
  fs::path path_;
};

// Written once after the document whenever at least one import line is recognised and a module
// folder exists, even if no named module is found.
const std::string kHeader = "\n\n# --- VeskSDK stdlib (auto-injected) ---\n";

// Each appended module is two line feeds, a marker line naming it, the file's text exactly as
// stored, then one more line feed. So `module("io", "cell print()\n")` ends in two line feeds.
std::string module(std::string_view name, std::string_view body) {
  return "\n\n# --- std:vesk::" + std::string(name) + " ---\n" + std::string(body) + "\n";
}

struct InjectCase {
  std::string_view name;
  std::vector<Entry> files;
  std::string_view document;
  // A std::string rather than a view, because expected texts are built by concatenating `kHeader`
  // and `module` blocks.
  std::string analysed;
};

TEST(InjectImports, BuildsTheAnalysedText) {
  const std::vector<Entry> io_and_net = {{"std/io.vesk", "cell print()\n"},
                                         {"std/net.vesk", "cell send()\n"}};
  // Modules are appended once each, in byte order of their names (Core, _x, io, io2), not in
  // import order. Missing modules and folders named like modules are skipped silently. An import
  // line is cut at its first "#", while a "//" comment leaves a name that is not recognised. A
  // module folder is chosen as std first and sdk/std only when std is not a folder.
  const InjectCase cases[] = {
      {.name = "no import line: unchanged, no header",
       .files = io_and_net,
       .document = "val x = 1\n",
       .analysed = "val x = 1\n"},
      {.name = "empty document", .files = io_and_net, .document = "", .analysed = ""},
      {.name = "modules in byte order: upper case and _ first, io before io2",
       .files = {{"std/io.vesk", "io\n"}, {"std/io2.vesk", "io2\n"}, {"std/Core.vesk", "Core\n"},
                 {"std/_x.vesk", "_x\n"}},
       .document = "import vesk::io2\nimport vesk::io\nimport vesk::_x\nimport vesk::Core\n",
       .analysed = "import vesk::io2\nimport vesk::io\nimport vesk::_x\nimport vesk::Core\n" +
                   kHeader + module("Core", "Core\n") + module("_x", "_x\n") +
                   module("io", "io\n") + module("io2", "io2\n")},
      {.name = "only a missing module: the header alone",
       .files = io_and_net,
       .document = "import vesk::gfx\n",
       .analysed = "import vesk::gfx\n" + kHeader},
      {.name = "a folder named like a module is skipped",
       .files = {{"std/io.vesk/", ""}, {"std/net.vesk", "cell send()\n"}},
       .document = "import vesk::io\nimport vesk::net\n",
       .analysed = "import vesk::io\nimport vesk::net\n" + kHeader +
                   module("net", "cell send()\n")},
      {.name = "repeated, commented and indented imports inject once",
       .files = io_and_net,
       .document = "import vesk::io\nimport vesk::io # again\n    import vesk::io\n",
       .analysed = "import vesk::io\nimport vesk::io # again\n    import vesk::io\n" + kHeader +
                   module("io", "cell print()\n")},
      {.name = "a // comment spoils the name, a # comment does not",
       .files = io_and_net,
       .document = "import vesk::io // print\nimport vesk::net # send\n",
       .analysed = "import vesk::io // print\nimport vesk::net # send\n" + kHeader +
                   module("net", "cell send()\n")},
      {.name = "only a // comment: nothing recognised",
       .files = io_and_net,
       .document = "import vesk::io // print\n",
       .analysed = "import vesk::io // print\n"},
      {.name = "the line is cut at its first #",
       .files = io_and_net,
       .document = "import vesk::io#net\n# import vesk::net\n",
       .analysed = "import vesk::io#net\n# import vesk::net\n" + kHeader +
                   module("io", "cell print()\n")},
      {.name = "whitespace after the colons",
       .files = io_and_net,
       .document = "import vesk::   io\n",
       .analysed = "import vesk::   io\n" + kHeader + module("io", "cell print()\n")},
      {.name = "not a plain identifier",
       .files = io_and_net,
       .document = "import vesk::io::x\nimport vesk\nimport vesk::\nimport vesk::9x\n"
                   "import vesk::../io\nimport vesk::i o\nimport vesk::n\xC3\xA9t\n",
       .analysed = "import vesk::io::x\nimport vesk\nimport vesk::\nimport vesk::9x\n"
                   "import vesk::../io\nimport vesk::i o\nimport vesk::n\xC3\xA9t\n"},
      {.name = "not an import line",
       .files = io_and_net,
       .document = "Import vesk::io\nimportvesk::io\nimport\tvesk::io\nimport vesk.io\n"
                   "import std::io\nval import vesk::io\n",
       .analysed = "Import vesk::io\nimportvesk::io\nimport\tvesk::io\nimport vesk.io\n"
                   "import std::io\nval import vesk::io\n"},
      {.name = "repeated import prefixes and extra spaces",
       .files = io_and_net,
       .document = "import import vesk::io\nimport   vesk::net\n",
       .analysed = "import import vesk::io\nimport   vesk::net\n" + kHeader +
                   module("io", "cell print()\n") + module("net", "cell send()\n")},
      {.name = "Unicode whitespace and CRLF around the line",
       .files = io_and_net,
       .document = "\u3000import vesk::\u2003io\u00A0\r\nimport vesk::net\r\n",
       .analysed = "\u3000import vesk::\u2003io\u00A0\r\nimport vesk::net\r\n" + kHeader +
                   module("io", "cell print()\n") + module("net", "cell send()\n")},
      {.name = "last line without a line feed",
       .files = io_and_net,
       .document = "import vesk::io",
       .analysed = "import vesk::io" + kHeader + module("io", "cell print()\n")},
      {.name = "modules are appended as they are and their imports not followed",
       .files = {{"std/io.vesk", "import vesk::net\r\ncell print()"},
                 {"std/net.vesk", "cell send()\n"},
                 {"std/empty.vesk", ""}},
       .document = "import vesk::io\nimport vesk::empty\n",
       .analysed = "import vesk::io\nimport vesk::empty\n" + kHeader + module("empty", "") +
                   module("io", "import vesk::net\r\ncell print()")},
      {.name = "std wins over sdk/std even for a module it lacks",
       .files = {{"std/io.vesk", "std io\n"},
                 {"sdk/std/io.vesk", "sdk io\n"},
                 {"sdk/std/net.vesk", "sdk net\n"}},
       .document = "import vesk::io\nimport vesk::net\n",
       .analysed = "import vesk::io\nimport vesk::net\n" + kHeader + module("io", "std io\n")},
      {.name = "sdk/std when std is not a folder",
       .files = {{"std", "not a folder"}, {"sdk/std/io.vesk", "sdk io\n"}},
       .document = "import vesk::io\n",
       .analysed = "import vesk::io\n" + kHeader + module("io", "sdk io\n")},
      {.name = "no module folder: unchanged, no header",
       .files = {{"io.vesk", "cell print()\n"}, {"sdk/io.vesk", "cell print()\n"}},
       .document = "import vesk::io\n",
       .analysed = "import vesk::io\n"},
  };
  for (const InjectCase& c : cases) {
    // A new folder per case keeps files from one case out of the next.
    TempDir root;
    root.add_all(c.files);
    const auto analysed = inject_imports(c.document, root.path());
    // Stops at the first failed injection and prints its error beside the case name.
    ASSERT_TRUE(analysed.has_value()) << c.name << ": " << analysed.error();
    EXPECT_EQ(*analysed, c.analysed) << c.name;
  }
}

// A module that exists but cannot be used fails the whole injection, even
// when others before and after it are fine.
class UnusableModule : public testing::Test {
 protected:
  // Core and net work, and io sorts between them in byte order. The failure therefore has to come
  // from a module that sits between two usable ones.
  void SetUp() override {
    root_.add_all({{"std/Core.vesk", "cell core()\n"}, {"std/net.vesk", "cell send()\n"}});
  }

  // Only a part of the reason is matched because it carries operating-system error text.
  // "ermission denied" drops its first letter so both capitalisations match.
  void expect_failure_naming(const fs::path& module, std::string_view reason_part) {
    const auto analysed =
        inject_imports("import vesk::net\nimport vesk::io\nimport vesk::Core\n", root_.path());
    // On an unexpected success, the produced text is printed to show what was injected.
    ASSERT_FALSE(analysed.has_value()) << *analysed;
    // The error names the module file that could not be used, not the root or the folder.
    EXPECT_EQ(analysed.error().path, module);
    EXPECT_NE(analysed.error().reason.find(reason_part), std::string::npos)
        << analysed.error();
  }

  TempDir root_;
  // Built from `root_`, which is declared just above and so is constructed first; swapping the two
  // members would read an unbuilt TempDir.
  const fs::path io_ = root_.path() / "std" / "io.vesk";
};

TEST_F(UnusableModule, NotUtf8) {
  // "cell print()\n" is 13 bytes, so the first invalid byte is at offset 13, the figure the reason
  // must report.
  root_.add({"std/io.vesk", "cell print()\n\xED\xA0\x80\n"});
  expect_failure_naming(io_, "not valid UTF-8 (byte 13)");
}

TEST_F(UnusableModule, ReadFails) {
  // Reading this process's memory from offset 0 fails even for root, who is
  // not stopped by file permissions.
  fs::create_directories(io_.parent_path());
  // The link is followed when `inject_imports` opens the file, so the read happens on this
  // process's own memory.
  fs::create_symlink("/proc/self/mem", io_);
  expect_failure_naming(io_, "Input/output error");
}

TEST_F(UnusableModule, NoPermission) {
  // Running as root would make the read succeed and the expected failure would not appear.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading";
  root_.add({"std/io.vesk", "cell print()\n"});
  // Removes every permission bit so that opening the file for reading fails for an ordinary user.
  fs::permissions(io_, fs::perms::none);
  expect_failure_naming(io_, "ermission denied");
}

// An unset optional means the argument is passed as `std::nullopt`. An unset `root` means no root
// is expected.
struct RootCase {
  std::string_view name;
  std::vector<Entry> files = {};
  // "$" at the start stands for the temporary folder.
  std::optional<std::string_view> vesk_home = std::nullopt;
  std::optional<std::string_view> executable = std::nullopt;
  std::optional<std::string_view> root = std::nullopt;
};

// The cases below pin the following rules. VESK_HOME wins when it names anything that exists,
// folder or file, with no fallback even without a module folder. A missing, empty or non-UTF-8
// value falls back to the executable's folder. A folder named bin in any case is replaced by its
// parent. release or debug directly under target, in any case, is replaced by target's parent.
// With no executable, or one without a parent folder, the result is nullopt.
TEST(StdlibRoot, FollowsVeskHomeThenTheExecutablesPlace) {
  const RootCase cases[] = {
      {.name = "VESK_HOME names a folder",
       .files = {{"home/", ""}},
       .vesk_home = "$/home",
       .executable = "$/app/vesk",
       .root = "$/home"},
      {.name = "VESK_HOME names a file",
       .files = {{"home.txt", ""}},
       .vesk_home = "$/home.txt",
       .executable = "$/app/vesk",
       .root = "$/home.txt"},
      {.name = "VESK_HOME without a module folder: no fallback",
       .files = {{"home/", ""}, {"bin/", ""}, {"std/", ""}},
       .vesk_home = "$/home",
       .executable = "$/bin/vesk",
       .root = "$/home"},
      {.name = "VESK_HOME names nothing",
       .files = {{"bin/", ""}},
       .vesk_home = "$/nowhere",
       .executable = "$/bin/vesk",
       .root = "$"},
      {.name = "VESK_HOME empty",
       .vesk_home = "",
       .executable = "$/app/vesk",
       .root = "$/app"},
      {.name = "VESK_HOME not valid Unicode counts as unset, though the folder exists",
       .files = {{"\xC0\xAF/", ""}},
       .vesk_home = "$/\xC0\xAF",
       .executable = "$/app/vesk",
       .root = "$/app"},
      {.name = "no executable path", .vesk_home = "$/nowhere", .root = std::nullopt},
      {.name = "executable without a parent folder", .executable = "/", .root = std::nullopt},
      {.name = "bin", .files = {{"bin/", ""}}, .executable = "$/bin/vesk", .root = "$"},
      {.name = "BIN", .executable = "$/BIN/vesk", .root = "$"},
      {.name = "bIn", .executable = "$/bIn/vesk", .root = "$"},
      {.name = "bin whose parent is missing",
       .executable = "$/gone/bin/vesk",
       .root = "$/gone/bin"},
      {.name = "target/release", .executable = "$/target/release/vesk", .root = "$"},
      {.name = "Target/Debug", .executable = "$/Target/Debug/vesk", .root = "$"},
      {.name = "target/debug above a missing folder",
       .executable = "$/gone/target/debug/vesk",
       .root = "$/gone"},
      {.name = "release not under target",
       .executable = "$/out/release/vesk",
       .root = "$/out/release"},
      {.name = "target alone", .executable = "$/target/vesk", .root = "$/target"},
      {.name = "any other folder", .executable = "$/app/vesk", .root = "$/app"},
  };
  for (const RootCase& c : cases) {
    TempDir tmp;
    tmp.add_all(c.files);
    std::optional<std::string> home;
    // Only values actually given are resolved through `at`, so a missing value stays nullopt
    // rather than becoming a path.
    if (c.vesk_home) home = tmp.at(*c.vesk_home);
    std::optional<fs::path> executable;
    if (c.executable) executable = tmp.at(*c.executable);
    std::optional<fs::path> expected;
    if (c.root) expected = tmp.at(*c.root);

    // The explicit-argument overload is used so the real environment and executable do not affect
    // these cases.
    EXPECT_EQ(stdlib_root(home, executable), expected) << c.name;
  }
}

struct DirCase {
  std::string_view name;
  std::vector<Entry> files = {};
  // Defaults to the TempDir itself, so most cases only list what lies under it.
  std::string_view root = "$";
  std::optional<std::string_view> dir;
};

// std is taken when it is a folder, then sdk/std. A root that is a file or is missing gives
// nullopt, as does a root holding neither folder.
TEST(StdlibDir, PrefersStdThenSdkStd) {
  const DirCase cases[] = {
      {.name = "std", .files = {{"std/", ""}}, .dir = "$/std"},
      {.name = "sdk/std", .files = {{"sdk/std/", ""}}, .dir = "$/sdk/std"},
      {.name = "both", .files = {{"std/", ""}, {"sdk/std/", ""}}, .dir = "$/std"},
      {.name = "std is a file", .files = {{"std", ""}, {"sdk/std/", ""}}, .dir = "$/sdk/std"},
      {.name = "neither", .files = {{"sdk/", ""}, {"lib/std/", ""}}, .dir = std::nullopt},
      {.name = "root is a file", .files = {{"home", ""}}, .root = "$/home", .dir = std::nullopt},
      {.name = "root is missing", .root = "$/nowhere", .dir = std::nullopt},
  };
  for (const DirCase& c : cases) {
    TempDir tmp;
    tmp.add_all(c.files);
    std::optional<fs::path> expected;
    if (c.dir) expected = tmp.at(*c.dir);
    // `at` turns "$"-relative spellings into real paths on both sides of the comparison.
    EXPECT_EQ(stdlib_dir(tmp.at(c.root)), expected) << c.name;
  }
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // `name_` keeps the pointer it was given, so the name must outlive the object; the test passes a
  // string literal.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied at once, because a later setenv may invalidate the string getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // Puts back the value seen at construction, or unsets the variable if it was unset then.
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    // An empty optional unsets the variable, which differs from setting it to an empty string.
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

TEST(InjectStdlib, ReadsTheRealEnvironmentAndExecutable) {
  TempDir home;
  home.add({"std/io.vesk", "cell print()\n"});
  {
    ScopedEnv env("VESK_HOME", home.path().native());
    // The no-argument overload reads VESK_HOME from the environment and, with the variable
    // pointing at an existing folder, returns it.
    EXPECT_EQ(stdlib_root(), home.path());
    EXPECT_EQ(inject_stdlib("import vesk::io\n"),
              "import vesk::io\n" + kHeader + module("io", "cell print()\n"));
  }
  {
    ScopedEnv env("VESK_HOME", std::nullopt);
    // /proc/self/exe resolves to the running test binary, the executable the no-argument overload
    // should also find.
    const fs::path test_binary = fs::read_symlink("/proc/self/exe");
    // Requires that the test binary's location yields some root, so the comparison below is not
    // between two nullopts.
    ASSERT_TRUE(stdlib_root().has_value());
    EXPECT_EQ(stdlib_root(), stdlib_root(std::nullopt, test_binary));
  }
}

}  // namespace
}  // namespace vesk::lex
