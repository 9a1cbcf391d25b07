#include "common/sleeper.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

TEST(SteadySleeperTest, WaitsTheWholeTimeWhenNotStopped) {
  SteadySleeper sleeper;
  const auto started = Steady::now();
  EXPECT_TRUE(sleeper.sleep(30ms, {}));
  // A lower bound only: the monotonic clock guarantees it however busy the
  // machine is.
  EXPECT_GE(Steady::now() - started, 30ms);
  EXPECT_TRUE(sleeper.sleep(-5s, {}));
}

// A wait that no stop ended would outlast the test run, so returning at all
// shows that the stop request ended it.
TEST(SteadySleeperTest, AStopRequestEndsTheWait) {
  SteadySleeper sleeper;
  std::stop_source stop;
  std::latch sleeping(1);
  std::jthread stopper([&] {
    sleeping.wait();
    stop.request_stop();
  });
  sleeping.count_down();
  // Even a wait far too long for the clock to represent as a deadline.
  EXPECT_FALSE(sleeper.sleep(std::chrono::nanoseconds::max(), stop.get_token()));
}

TEST(SteadySleeperTest, AlreadyStoppedDoesNotWait) {
  SteadySleeper sleeper;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(sleeper.sleep(std::chrono::nanoseconds::max(), stop.get_token()));
}

}  // namespace
}  // namespace vesk
