#include "agent/tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/tool_output.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using test::TemporaryFolder;

// A /bin/sh script in the folder, executable unless told otherwise.
std::string script(const TemporaryFolder& folder, const std::string& name, const std::string& body,
                   unsigned mode = 0755) {
  const auto path = folder / name;
  test::writeFile(path, "#!/bin/sh\n" + body + "\n", mode);
  return path.string();
}

// Points one of our own standard descriptors at a file while alive.
class RedirectedDescriptor {
 public:
  RedirectedDescriptor(int fd, const std::filesystem::path& file, int flags) : fd_(fd) {
    saved_ = ::dup(fd);
    const int opened = ::open(file.c_str(), flags, 0600);
    ::dup2(opened, fd);
    ::close(opened);
  }
  ~RedirectedDescriptor() {
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  RedirectedDescriptor(const RedirectedDescriptor&) = delete;
  RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;

 private:
  int fd_;
  int saved_;
};

TEST(PosixToolRunner, RunsToolsToCompletion) {
  struct Case {
    const char* name;
    const char* body;
    std::int32_t status;
    std::string output;
    std::optional<std::string> text;  // what toolOutput gives
  };
  const Case cases[] = {
      // Success: the output as text.
      {"ok", "printf 'hello\\nworld\\n'", 0, "hello\nworld\n", "hello\nworld\n"},
      // Failure after printing: runTool keeps the text, toolOutput gives nothing.
      {"fails", "printf 'partial'; exit 1", 1, "partial", std::nullopt},
      {"status42", "exit 42", 42, "", std::nullopt},
      // No output at all is an empty text, not nothing.
      {"silent", "exit 0", 0, "", ""},
      // Standard error is not part of the output.
      {"stderr", "echo out; echo err >&2", 0, "out\n", "out\n"},
      // Invalid UTF-8 reaches runTool as bytes, toolOutput as U+FFFD.
      {"binary", "printf 'a\\377b'", 0, "a\xff" "b", "a\xef\xbf\xbd" "b"},
      // Ended by a signal: a non-zero status, the output so far kept.
      {"killed", "printf 'before'; kill -KILL $$", 128 + 9, "before", std::nullopt},
      {"terminated", "kill -TERM $$", 128 + 15, "", std::nullopt},
  };
  const TemporaryFolder folder;
  PosixToolRunner runner;
  for (const auto& c : cases) {
    const std::string tool = script(folder, c.name, c.body);
    const ToolResult result = runner.run(tool, {});
    EXPECT_TRUE(result.launched) << c.name;
    EXPECT_EQ(result.exitStatus, c.status) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
    EXPECT_EQ(toolOutput(runner, tool, {}), c.text) << c.name;
  }
}

TEST(PosixToolRunner, ReportsToolsThatCannotStart) {
  const TemporaryFolder folder;
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"missing", (folder / "missing").string()},
      {"not executable", script(folder, "plain", "echo ran", 0644)},
      {"a folder", folder.path().string()},
      {"executable bit but no known format", [&] {
         const auto path = folder / "garbage";
         test::writeFile(path, "\x01\x02 not a program\n", 0755);
         return path.string();
       }()},
      // No search path: a bare name is not looked up.
      {"bare name", "sh"},
      {"empty path", ""},
  };
  PosixToolRunner runner;
  for (const auto& c : cases) {
    const ToolResult result = runner.run(c.path, {"x"});
    EXPECT_FALSE(result.launched) << c.what;
    EXPECT_TRUE(result.output.empty()) << c.what;
    EXPECT_EQ(toolOutput(runner, c.path, {"x"}), std::nullopt) << c.what;
  }
}

TEST(PosixToolRunner, PassesArgumentsLiterallyWithoutAShell) {
  const TemporaryFolder folder;
  const std::string tool = script(folder, "args", R"(printf '[%s]\n' "$0" "$@")");
  const std::string trap = (folder / "touched").string();
  const std::vector<std::string> arguments = {
      "two words", "$(touch " + trap + ")", ";", "*", "", "`id`", "a|b&c>d", "'\"", "\xff"};

  const ToolResult result = PosixToolRunner().run(tool, arguments);
  ASSERT_TRUE(result.launched);
  std::string expected = "[" + tool + "]\n";
  for (const auto& argument : arguments) expected += "[" + argument + "]\n";
  EXPECT_EQ(result.output, expected);
  EXPECT_FALSE(std::filesystem::exists(trap));
}

TEST(PosixToolRunner, ReadsOutputLargerThanAPipeHolds) {
  constexpr std::size_t size = 8 * 1024 * 1024;
  const TemporaryFolder folder;
  const std::string tool =
      script(folder, "large", "head -c " + std::to_string(size) + " /dev/zero | tr '\\000' 'v'");
  const ToolResult result = PosixToolRunner().run(tool, {});
  ASSERT_TRUE(result.launched);
  EXPECT_EQ(result.exitStatus, 0);
  ASSERT_EQ(result.output.size(), size);
  EXPECT_EQ(result.output.find_first_not_of('v'), std::string::npos);
}

TEST(PosixToolRunner, ChildInheritsEnvironmentFolderAndInput) {
  const TemporaryFolder folder;
  const std::string tool = script(folder, "inherit", R"sh(printf '%s|' "$VESK_RUNNER_TEST" "$(pwd -P)"; cat)sh");
  const auto input = folder / "input.txt";
  test::writeFile(input, "from stdin\n");

  ToolResult result;
  {
    const test::ScopedEnvironment inherited("VESK_RUNNER_TEST", "inherited value");
    const RedirectedDescriptor stdinFromFile(STDIN_FILENO, input, O_RDONLY);
    result = PosixToolRunner().run(tool, {});
  }

  ASSERT_TRUE(result.launched);
  const std::string cwd = std::filesystem::canonical(std::filesystem::current_path()).string();
  EXPECT_EQ(result.output, "inherited value|" + cwd + "|from stdin\n");
}

TEST(PosixToolRunner, DiscardsStandardErrorInsteadOfSharingOurs) {
  const TemporaryFolder folder;
  const std::string tool = script(folder, "noisy", "echo diagnostics >&2; echo result");
  const auto captured = folder / "stderr.txt";
  ToolResult result;
  {
    const RedirectedDescriptor stderrToFile(STDERR_FILENO, captured, O_WRONLY | O_CREAT | O_TRUNC);
    result = PosixToolRunner().run(tool, {});
  }
  EXPECT_EQ(result.output, "result\n");
  EXPECT_EQ(test::readFile(captured), "");
}

TEST(PosixToolRunner, ToolClosingItsOutputEarlyIsHarmless) {
  const TemporaryFolder folder;
  // The child closes standard output and keeps running; we only read, so
  // nothing here can raise SIGPIPE in the agent.
  const std::string tool = script(folder, "closer", "printf early; exec 1>&-; sleep 0; exit 3");
  const ToolResult result = PosixToolRunner().run(tool, {});
  ASSERT_TRUE(result.launched);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.output, "early");
}

TEST(PosixToolRunner, EndsToolsStillRunningAfterTheTimeLimitAsFailed) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      // Ended by SIGTERM.
      {"sleeps", "sleep 60"},
      // What it printed before the limit goes with it.
      {"prints_then_hangs", "echo partial; sleep 60"},
      // SIGTERM ignored, by sleep too: SIGKILL after the grace.
      {"ignores_term", "trap '' TERM; sleep 60"},
      // Never pauses, so the pipe is always ready to read.
      {"prints_without_end", "while :; do echo line; done"},
      // Exits at once, but a helper in the background keeps the output open.
      {"helper_holds_output", "sleep 60 & exit 0"},
      // Closes its output and hangs: the wait for its exit is limited too.
      {"closes_output_then_hangs", "exec 1>&-; sleep 60"},
  };
  const TemporaryFolder folder;
  PosixToolRunner runner(200ms, 100ms);
  for (const auto& c : cases) {
    const std::string tool = script(folder, c.name, c.body);
    const ToolResult result = runner.run(tool, {});
    EXPECT_FALSE(result.launched) << c.name;
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_EQ(toolOutput(runner, tool, {}), std::nullopt) << c.name;
    // Lines may have been handed out; the status tells the caller to drop them.
    const ToolStatus streamed = runner.runLines(tool, {}, [](std::string_view) {});
    EXPECT_FALSE(streamed.launched) << c.name;
  }
}

}  // namespace
}  // namespace vesk
