#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/tool_runner.h"
#include "support/fake_tool_runner.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using test::TemporaryFolder;

std::string script(const TemporaryFolder& folder, const std::string& name, const std::string& body) {
  const auto path = folder / name;
  test::writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
  return path.string();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "|";
  return text;
}

TEST(ToolRunnerStream, PosixRunnerHandsOutLinesAndStatus) {
  struct Case {
    const char* name;
    const char* body;
    std::int32_t status;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"two", "printf 'a\\nb\\n'", 0, {"a", "b"}},
      // A last line without a line feed is handed out too.
      {"unterminated", "printf 'a\\nb'", 0, {"a", "b"}},
      // Empty lines are lines; no output is no line.
      {"empty_lines", "printf '\\n\\nx\\n'", 0, {"", "", "x"}},
      {"silent", "exit 0", 0, {}},
      // Lines come before the status: a failing tool still hands its lines.
      {"fails", "printf 'partial\\n'; exit 3", 3, {"partial"}},
      {"killed", "printf 'before'; kill -KILL $$", 128 + 9, {"before"}},
      // Bytes pass unchanged; carriage returns stay part of the line.
      {"bytes", "printf 'a\\377\\r\\nb\\n'", 0, {"a\xff\r", "b"}},
  };
  const TemporaryFolder folder;
  PosixToolRunner runner;
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    const ToolStatus status =
        runner.runLines(script(folder, c.name, c.body), {}, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_TRUE(status.launched) << c.name;
    EXPECT_EQ(status.exitStatus, c.status) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(ToolRunnerStream, MissingToolIsNotLaunchedAndHandsNothing) {
  PosixToolRunner runner;
  int lines = 0;
  const ToolStatus status = runner.runLines("/nonexistent/tool", {}, [&](std::string_view) { ++lines; });
  EXPECT_FALSE(status.launched);
  EXPECT_EQ(lines, 0);
}

TEST(ToolRunnerStream, LinesAcrossChunksMatchTheWholeOutput) {
  // Lines far longer than a read chunk, and many short ones, rejoin into
  // exactly what run() collects.
  const TemporaryFolder folder;
  const std::string tool = script(folder, "big",
                                  "head -c 700000 /dev/zero | tr '\\0' x; echo; seq 1 50000; "
                                  "head -c 300000 /dev/zero | tr '\\0' y");
  PosixToolRunner runner;
  const ToolResult whole = runner.run(tool, {});
  std::string rejoined;
  std::size_t count = 0;
  const ToolStatus status = runner.runLines(tool, {}, [&](std::string_view line) {
    rejoined.append(line).push_back('\n');
    ++count;
  });
  ASSERT_TRUE(status.launched);
  EXPECT_EQ(count, 1u + 50000u + 1u);
  rejoined.pop_back();  // the output ends without a line feed
  EXPECT_EQ(rejoined, whole.output);
}

TEST(ToolRunnerStream, OverlongLinesAreCutAndTheirRestDropped) {
  constexpr std::size_t kMax = ToolRunner::kMaxLineBytes;
  const auto xs = [](std::size_t count) {
    return "head -c " + std::to_string(count) + " /dev/zero | tr '\\0' x";
  };
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::size_t> lengths;  // of the lines handed out
  };
  const Case cases[] = {
      // At the limit a line is whole; one byte more and it is cut.
      {"at_limit", xs(kMax) + "; echo; echo after", {kMax, 5}},
      {"one_over", xs(kMax + 1) + "; echo; echo after", {kMax, 5}},
      // Several megabytes of one line: the reader gets its start, then the next line.
      {"megabytes", xs(5 * kMax) + "; echo; echo after", {kMax, 5}},
      // An overlong last line without a line feed.
      {"unterminated", "echo before; " + xs(3 * kMax), {6, kMax}},
  };
  const TemporaryFolder folder;
  PosixToolRunner runner;
  for (const auto& c : cases) {
    std::vector<std::size_t> lengths;
    const ToolStatus status = runner.runLines(script(folder, c.name, c.body), {}, [&](std::string_view line) {
      lengths.push_back(line.size());
    });
    EXPECT_TRUE(status.launched) << c.name;
    EXPECT_EQ(lengths, c.lengths) << c.name;
  }
  // The default splitter cuts alike.
  test::FakeToolRunner fake;
  fake.add("/usr/bin/tool", {}, ToolResult{true, 0, std::string(kMax + 10, 'x') + "\nafter"});
  std::vector<std::size_t> lengths;
  fake.runLines("/usr/bin/tool", {}, [&](std::string_view line) { lengths.push_back(line.size()); });
  EXPECT_EQ(lengths, (std::vector<std::size_t>{kMax, 5}));
}

TEST(ToolRunnerStream, DefaultSplitsWhatRunReturns) {
  struct Case {
    ToolResult result;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{true, 0, "a\nb\n"}, {"a", "b"}},
      {{true, 0, "a\n\nb"}, {"a", "", "b"}},
      {{true, 1, "x\n"}, {"x"}},
      {{true, 0, ""}, {}},
      // Not launched: no output, no lines.
      {{false, 0, ""}, {}},
  };
  for (const auto& c : cases) {
    test::FakeToolRunner runner;
    runner.add("/bin/tool", {"-x"}, c.result);
    std::vector<std::string> lines;
    const ToolStatus status = runner.runLines("/bin/tool", {"-x"}, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(status.launched, c.result.launched) << c.result.output;
    EXPECT_EQ(status.exitStatus, c.result.exitStatus) << c.result.output;
    EXPECT_EQ(lines, c.lines) << joined(lines);
    EXPECT_EQ(runner.streamedCalls(), 1u);
    ASSERT_EQ(runner.calls().size(), 1u);
  }
}

}  // namespace
}  // namespace vesk
