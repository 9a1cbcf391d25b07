#include "app/headless/stop_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>

namespace vesk {
namespace {

// The watcher's notifier needs an application object and its event loop.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[19] = "app_headless_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};
const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// The bound only keeps a broken watcher from hanging the suite.
bool runEventsUntil(const std::function<bool()>& done) {
  QDeadlineTimer guard(std::chrono::seconds(20));
  while (!done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(StopSignalsTest, TermAndIntReachTheEventLoopInsteadOfEndingTheProcess) {
  for (const int signal : {SIGTERM, SIGINT}) {
    int stops = 0;
    StopSignals watcher([&] { ++stops; });
    ASSERT_EQ(std::raise(signal), 0);
    EXPECT_EQ(stops, 0) << "nothing runs inside the handler";
    ASSERT_TRUE(runEventsUntil([&] { return stops > 0; })) << signal;
    // Two signals before the loop runs may come as one call.
    std::raise(signal);
    std::raise(signal);
    ASSERT_TRUE(runEventsUntil([&] { return stops > 1; }));
    QCoreApplication::processEvents();
    EXPECT_LE(stops, 3);
  }
}

TEST(StopSignalsTest, PutsThePreviousHandlersBack) {
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  { StopSignals watcher([] {}); }
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace vesk
