#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// One timer of the application's main thread. Starting a running timer
// restarts its period; stopping or destroying it means it never fires again.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
  // When it fires next; absent while stopped.
  virtual std::optional<std::chrono::steady_clock::time_point> nextFireTime() const = 0;
};

// Makes the application's timers; they fire on the main thread.
class TimerFactory {
 public:
  virtual ~TimerFactory() = default;
  // Fires every `period`, the first time one period after `start`.
  virtual std::unique_ptr<Timer> repeating(std::chrono::milliseconds period, std::function<void()> fired) = 0;
  // Fires once, `delay` after `start`.
  virtual std::unique_ptr<Timer> oneShot(std::chrono::milliseconds delay, std::function<void()> fired) = 0;
};

}  // namespace vesk
