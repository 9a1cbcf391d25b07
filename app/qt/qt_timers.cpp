/*
 * Wraps one QTimer in each Timer; the two factory methods differ only in the single-shot flag. A
 * timer is handed out stopped, so nothing fires until start() is called, and its callback then
 * runs from the event loop of the thread that made it.
 */
#include "app/qt/qt_timers.h"

#include <QTimer>

#include <utility>

namespace vesk {
namespace {

class QtTimer final : public Timer {
 public:
  QtTimer(std::chrono::milliseconds interval, bool singleShot, std::function<void()> fired) {
    timer_.setInterval(interval);
    timer_.setSingleShot(singleShot);
    timer_.setTimerType(Qt::CoarseTimer);
    QObject::connect(&timer_, &QTimer::timeout, std::move(fired));
  }

  // Starting a timer that is already running begins its full interval again.
  void start() override { timer_.start(); }
  void stop() override { timer_.stop(); }
  bool isActive() const override { return timer_.isActive(); }
  std::optional<std::chrono::steady_clock::time_point> nextFireTime() const override {
    if (!timer_.isActive()) return std::nullopt;
    // QTimer reports only the time left, so the instant is worked out from now.
    return std::chrono::steady_clock::now() + timer_.remainingTimeAsDuration();
  }

 private:
  QTimer timer_;
};

}  // namespace

std::unique_ptr<Timer> QtTimerFactory::repeating(std::chrono::milliseconds period, std::function<void()> fired) {
  return std::make_unique<QtTimer>(period, false, std::move(fired));
}

std::unique_ptr<Timer> QtTimerFactory::oneShot(std::chrono::milliseconds delay, std::function<void()> fired) {
  return std::make_unique<QtTimer>(delay, true, std::move(fired));
}

}  // namespace vesk
