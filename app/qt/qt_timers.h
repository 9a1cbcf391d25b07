#pragma once

#include "app/core/app_timers.h"

namespace vesk {

// The application's timers as QTimers of the thread that makes them (the
// main thread). Coarse timers: a collection an hour apart may drift by a
// fraction of a second, and the process wakes less often for it.
class QtTimerFactory final : public TimerFactory {
 public:
  std::unique_ptr<Timer> repeating(std::chrono::milliseconds period, std::function<void()> fired) override;
  std::unique_ptr<Timer> oneShot(std::chrono::milliseconds delay, std::function<void()> fired) override;
};

}  // namespace vesk
