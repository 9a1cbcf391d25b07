/*
 * Checks that a steady-clock sleep returns true after the whole wait and false once its stop token
 * fires, before or during the wait. Lower time bounds are exact, while upper ones leave 100 ms for
 * scheduling.
 */
#include "app/reporting/sleeper.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(SteadySleeperTest, WaitsTheWholeTimeWhenNotStopped) {
  SteadySleeper sleeper;
  const auto started = Steady::now();
  EXPECT_TRUE(sleeper.sleep(30ms, {}));
  EXPECT_GE(Steady::now() - started, 30ms);
  // A negative wait counts as completed.
  EXPECT_TRUE(sleeper.sleep(-5s, {}));
}

TEST(SteadySleeperTest, AStopRequestEndsTheWaitPromptly) {
  SteadySleeper sleeper;
  std::stop_source stop;
  Steady::time_point stoppedAt;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stoppedAt = Steady::now();
    stop.request_stop();
  });
  // Even a wait far too long for the clock to represent as a deadline.
  EXPECT_FALSE(sleeper.sleep(std::chrono::nanoseconds::max(), stop.get_token()));
  const auto endedAt = Steady::now();
  // stoppedAt is written by the other thread, so it may be read only after the join; endedAt is
  // taken before it.
  stopper.join();
  EXPECT_LT(endedAt - stoppedAt, 100ms);
}

TEST(SteadySleeperTest, AlreadyStoppedDoesNotWait) {
  SteadySleeper sleeper;
  std::stop_source stop;
  stop.request_stop();
  const auto started = Steady::now();
  EXPECT_FALSE(sleeper.sleep(10s, stop.get_token()));
  EXPECT_LT(Steady::now() - started, 100ms);
}

}  // namespace
}  // namespace vesk
