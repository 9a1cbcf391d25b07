/*
 * Lets tests run hours of timer work in no real time. Each timer registers a plain pointer with
 * the factory when built and removes it when destroyed, so the factory must outlive its timers. A
 * timer is idle until start(), and advance() then moves the clock from one due time to the next.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_timers.h"

namespace vesk::test {

// Timers on a clock that only moves when a test advances it; advancing fires
// every timer that falls due on the way, in time order.
class FakeTimerFactory : public TimerFactory {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  std::unique_ptr<Timer> repeating(std::chrono::milliseconds period, std::function<void()> fired) override {
    return std::make_unique<FakeTimer>(*this, period, true, std::move(fired));
  }
  std::unique_ptr<Timer> oneShot(std::chrono::milliseconds delay, std::function<void()> fired) override {
    return std::make_unique<FakeTimer>(*this, delay, false, std::move(fired));
  }

  TimePoint now() const { return now_; }
  std::chrono::milliseconds lastPeriod() const { return lastPeriod_; }

  void advance(std::chrono::steady_clock::duration by) {
    const TimePoint until = now_ + by;
    // The scan starts afresh each round, so timers a callback starts or stops count at once. With
    // a repeating timer of 60 s and a one-shot of 90 s, advancing 120 s fires at 60, 90 and 120. A
    // repeating period must be above zero, or the loop never ends.
    while (FakeTimer* due = nextDue(until)) {
      now_ = *due->next_;
      auto fired = due->fired_;  // the callback may destroy its timer
      // The next time is set before the callback runs, so a start() or stop() made inside it has
      // the last word.
      if (due->repeats_) {
        due->next_ = now_ + due->period_;
      } else {
        due->next_.reset();
      }
      fired();
    }
    now_ = until;
  }

 private:
  class FakeTimer : public Timer {
   public:
    FakeTimer(FakeTimerFactory& owner, std::chrono::milliseconds period, bool repeats, std::function<void()> fired)
        : owner_(owner), period_(period), repeats_(repeats), fired_(std::move(fired)) {
      owner_.timers_.push_back(this);
      owner_.lastPeriod_ = period;
    }
    ~FakeTimer() override { std::erase(owner_.timers_, this); }
    void start() override { next_ = owner_.now_ + period_; }
    void stop() override { next_.reset(); }
    bool isActive() const override { return next_.has_value(); }
    std::optional<TimePoint> nextFireTime() const override { return next_; }

    FakeTimerFactory& owner_;
    std::chrono::milliseconds period_;
    bool repeats_;
    std::function<void()> fired_;
    std::optional<TimePoint> next_;
  };

  FakeTimer* nextDue(TimePoint until) {
    FakeTimer* due = nullptr;
    for (FakeTimer* timer : timers_) {
      // A timer due exactly at the end counts; of two due together, the one created first goes
      // first.
      if (timer->next_ && *timer->next_ <= until && (!due || *timer->next_ < *due->next_)) due = timer;
    }
    return due;
  }

  TimePoint now_{};
  std::chrono::milliseconds lastPeriod_{};
  std::vector<FakeTimer*> timers_;
};

}  // namespace vesk::test
