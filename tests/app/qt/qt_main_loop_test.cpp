/*
 * Drives a main-thread executor and a timer factory through a real Qt event loop and checks order,
 * thread and lifetime. Posted tasks and timer callbacks run while the test thread processes
 * events, so the tests decide when that happens. The callbacks change plain locals without locks,
 * which works because they run on that same thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

#include <chrono>
#include <functional>
#include <thread>

#include "app/qt/qt_main_thread.h"
#include "app/qt/qt_timers.h"

namespace vesk {
namespace {

using std::chrono::milliseconds;

// Returns the condition's final value, so a timeout after 20 seconds gives false instead of a
// hang.
bool spinUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(std::chrono::seconds(20));
  while (!done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(QtMainThreadExecutor, RunsTasksFromOtherThreadsOnItsOwnInOrder) {
  QtMainThreadExecutor executor;
  std::vector<int> order;
  std::vector<bool> onMainThread;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      executor.post([&, i] {
        order.push_back(i);
        onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      });
    }
  });
  // With the worker joined, all three tasks are queued before the first event is processed, so an
  // empty list proves that none ran inline.
  worker.join();
  EXPECT_TRUE(order.empty()) << "posted tasks wait for the event loop";
  ASSERT_TRUE(spinUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(onMainThread, (std::vector<bool>{true, true, true}));
}

TEST(QtMainThreadExecutor, DropsWhatIsStillQueuedWhenItGoes) {
  bool ran = false;
  {
    QtMainThreadExecutor executor;
    executor.post([&] { ran = true; });
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(QtTimerFactory, RepeatingTimersFireUntilStoppedAndOneShotsOnce) {
  QtTimerFactory timers;
  int ticks = 0;
  int shots = 0;
  auto repeating = timers.repeating(milliseconds(5), [&] { ++ticks; });
  auto oneShot = timers.oneShot(milliseconds(5), [&] { ++shots; });
  EXPECT_FALSE(repeating->nextFireTime());
  repeating->start();
  oneShot->start();
  EXPECT_TRUE(repeating->isActive());
  EXPECT_TRUE(repeating->nextFireTime());
  ASSERT_TRUE(spinUntil([&] { return ticks >= 3 && shots >= 1; }));
  EXPECT_EQ(shots, 1);
  EXPECT_FALSE(oneShot->isActive());
  repeating->stop();
  // Read after stop(), so the events processed below must leave the count unchanged.
  const int stoppedAt = ticks;
  oneShot.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(ticks, stoppedAt);
  EXPECT_FALSE(repeating->nextFireTime());
}

}  // namespace
}  // namespace vesk
