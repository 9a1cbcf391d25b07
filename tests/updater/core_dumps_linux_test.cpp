#include "updater/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// In a child, since the limits cannot be raised again once lowered.
TEST(CoreDumpsTest, DisablingLeavesNoCoreLimitAndAProcessThatCannotBeDumped) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    disableCoreDumps();
    rlimit limit{};
    const bool noCore = ::getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0;
    const bool notDumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
    ::_exit((noCore ? 0 : 1) | (notDumpable ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a core limit is left, 2: still dumpable";
}

}  // namespace
}  // namespace vesk
