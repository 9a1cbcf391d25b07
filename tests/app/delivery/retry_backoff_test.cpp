/*
 * Checks how long RetryBackoff makes a delivery wait after a failure or a rate limit. Each test
 * drives it with a fake clock and a scripted random source, so no real time passes. Failures
 * double a step and draw the wait from its upper half, rate limits set the step directly, and
 * reset clears both. The wait is read back through remainingWait, which depends on the clock.
 */
#include "app/delivery/retry_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "app/delivery/delivery_test_support.h"
#include "support/fake_clock.h"

namespace vesk {
namespace {

using std::chrono::seconds;

// The random source's two extremes give the two ends of each step's upper half.
struct JitterCase {
  const char* why;
  std::uint8_t byte;
  double shareOfStep;
};
const JitterCase kJitterEnds[] = {
    {"all-zero bytes give half the step", 0x00, 0.5},
    {"all-one bytes give the whole step", 0xFF, 1.0},
};

TEST(RetryBackoffTest, DoublesFromThirtyUpToAnHourWithJitterInTheUpperHalf) {
  // After 1920 the doubling would give 3840, so the step stops at 3600 and stays there on further
  // failures.
  const std::vector<double> steps = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600, 3600};
  for (const auto& c : kJitterEnds) {
    SCOPED_TRACE(c.why);
    test::FakeClock clock(test::deliveryNow());
    // A step of 0 repeats the first byte, so every draw in a case is the same extreme.
    test::CountingRandom random(test::CountingRandom::Options{.first = c.byte, .step = 0});
    RetryBackoff backoff(clock, random);
    for (const double step : steps) {
      const double wait = backoff.afterFailure();
      EXPECT_EQ(backoff.step(), step);
      EXPECT_EQ(wait, step * c.shareOfStep);
      EXPECT_EQ(backoff.remainingWait(), wait);
    }
  }
}

TEST(RetryBackoffTest, WaitsInBetweenStayInsideTheInterval) {
  test::FakeClock clock(test::deliveryNow());
  test::CountingRandom random(0x35);
  RetryBackoff backoff(clock, random);
  const double wait = backoff.afterFailure();
  // Strict bounds: the wait must be neither of the two ends that the extremes produce.
  EXPECT_GT(wait, 15);
  EXPECT_LT(wait, 30);
}

TEST(RetryBackoffTest, WithoutRandomBytesTheWholeStepIsWaited) {
  test::FakeClock clock(test::deliveryNow());
  test::CountingRandom random;
  random.fails = true;
  RetryBackoff backoff(clock, random);
  EXPECT_EQ(backoff.afterFailure(), 30);
}

TEST(RetryBackoffTest, ARateLimitRaisesTheStepSoTheNextFailureDoublesFromIt) {
  test::FakeClock clock(test::deliveryNow());
  test::CountingRandom random(test::CountingRandom::Options{.first = 0xFF, .step = 0});
  RetryBackoff backoff(clock, random);
  EXPECT_EQ(backoff.afterRateLimit(120), 120);
  EXPECT_EQ(backoff.remainingWait(), 120);
  // The 0xFF bytes take the whole step, so the doubled 120 shows up as exactly 240.
  EXPECT_EQ(backoff.afterFailure(), 240);
}

TEST(RetryBackoffTest, RateLimitWaitsAreKeptBetweenOneSecondAndOneDay) {
  struct Case {
    const char* why;
    double asked;
    double waited;
  };
  // NaN compares false with everything, so a plain range check could let it through; it has to
  // land on the lower bound.
  const Case cases[] = {
      {"no wait becomes one second", 0, 1},
      {"a fraction becomes one second", 0.25, 1},
      {"a negative wait becomes one second", -5, 1},
      {"NaN becomes one second", std::nan(""), 1},
      {"a day is kept", 86'400, 86'400},
      {"a typo of a billion seconds becomes a day", 1e9, 86'400},
      {"infinity becomes a day", INFINITY, 86'400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::FakeClock clock(test::deliveryNow());
    test::CountingRandom random;
    RetryBackoff backoff(clock, random);
    EXPECT_EQ(backoff.afterRateLimit(c.asked), c.waited);
    EXPECT_EQ(backoff.remainingWait(), c.waited);
  }
}

TEST(RetryBackoffTest, TheRemainingWaitShrinksWithTimeAndEndsAtNextRetry) {
  test::FakeClock clock(test::deliveryNow());
  test::CountingRandom random;
  RetryBackoff backoff(clock, random);
  EXPECT_EQ(backoff.remainingWait(), std::nullopt);
  backoff.afterRateLimit(100);
  clock.advance(seconds{40});
  EXPECT_EQ(backoff.remainingWait(), 60);
  clock.advance(seconds{60});
  // At 40 + 60 = 100 seconds the wait is over and reads as none, not as zero.
  EXPECT_EQ(backoff.remainingWait(), std::nullopt);
}

TEST(RetryBackoffTest, ResetAllowsTheNextAttemptAtOnceAndStartsAgainAtThirty) {
  test::FakeClock clock(test::deliveryNow());
  test::CountingRandom random(test::CountingRandom::Options{.first = 0xFF, .step = 0});
  RetryBackoff backoff(clock, random);
  backoff.afterFailure();
  // Two failures bring the step to 60, so without the reset the last check would see 120 instead
  // of 30.
  backoff.afterFailure();
  backoff.reset();
  EXPECT_EQ(backoff.step(), 0);
  EXPECT_EQ(backoff.remainingWait(), std::nullopt);
  EXPECT_EQ(backoff.afterFailure(), 30);
}

}  // namespace
}  // namespace vesk
