/*
 * Runs real programs through PosixUpdaterToolRunner and checks what reaches them and what comes
 * back. A program that starts yields its exit status and output, whatever the status; one that
 * cannot start yields a PlatformError.
 */
#include "updater/updater_tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_environment.h"
#include "support/test_support.h"

namespace vesk {
namespace {

TEST(UpdaterToolRunner, ToolsSeeOnlyTheFixedEnvironment) {
  const test::ScopedEnvironment secret("VESK_SECRET_SETTING", "leak");
  PosixUpdaterToolRunner runner;
  const auto result = runner.run("/usr/bin/env", {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 0);
  // The exact match shows that the variable set above in the test's own environment is not
  // inherited.
  EXPECT_EQ(result->output, "PATH=/usr/bin:/bin:/usr/sbin:/sbin\nLC_ALL=C\n");
}

TEST(UpdaterToolRunner, OutputAndErrorShareOnePipeAndAnyStatusIsAResult) {
  test::TemporaryFolder folder;
  const auto tool = folder / "tool";
  test::writeFile(tool, "#!/bin/sh\necho out\necho err >&2\nprintf 'bad \\377 byte'\nexit 3\n", 0755);
  PosixUpdaterToolRunner runner;
  const auto result = runner.run(tool.string(), {});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 3);
  // Octal 377 is the byte FF, which is not valid UTF-8; it comes back as U+FFFD, encoded as EF BF
  // BD.
  EXPECT_EQ(result->output, "out\nerr\nbad \xEF\xBF\xBD byte");
}

TEST(UpdaterToolRunner, ArgumentsArriveVerbatimWithoutAShell) {
  PosixUpdaterToolRunner runner;
  const auto result = runner.run("/bin/echo", {"$HOME", "a b", "*"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->output, "$HOME a b *\n");
}

TEST(UpdaterToolRunner, AToolThatCannotStartIsAnError) {
  test::TemporaryFolder folder;
  test::writeFile(folder / "not-executable", "#!/bin/sh\n", 0644);
  PosixUpdaterToolRunner runner;
  // The last path is a folder, which exists but cannot be executed.
  for (const auto& path : {(folder / "missing").string(), (folder / "not-executable").string(), folder.path().string()}) {
    const auto result = runner.run(path, {});
    ASSERT_FALSE(result) << path;
    const auto* error = std::get_if<PlatformError>(&result.error());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, PlatformError::Kind::process);
    EXPECT_THAT(error->description, testing::HasSubstr(path));
  }
}

}  // namespace
}  // namespace vesk
