#include "app/qt/manual_update_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/https_test_server.h"
#include "support/test_support.h"
#include "tests/common/update/feed_test_support.h"

namespace vesk {
namespace {

constexpr const char* kAsked = "VeskMonitoring 1.4.0 is available. The updater has been asked to install it now.";

// The test's own thread as the main thread: what is posted waits until the
// test runs it.
class TestMainThread final : public Executor {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    posted_.notify_all();
  }

  // Waits until something is posted. The bound only keeps a broken check
  // from hanging the suite.
  bool waitForPost() {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::minutes(1), [&] { return !tasks_.empty(); });
  }

  // Waits for the next posted task and runs it here.
  bool runNext() {
    if (!waitForPost()) return false;
    std::unique_lock lock(mutex_);
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    return true;
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

test::HttpsResponse answer(std::string body) {
  test::HttpsResponse response;
  response.body = std::move(body);
  return response;
}

// The real feed over HTTPS from the test server, verified with a test key,
// and a stand-in service manager that records its arguments.
class ManualUpdateCheckTest : public ::testing::Test {
 protected:
  ManualUpdateCheckTest()
      : http_(CurlHttpGetter::Options{server_.caFile()}),
        clock_(test::feedTestNow()),
        system_(OsVersionNumbers{14, 4, 0}),
        feed_({folder_.path(), server_.url("/updates/"), ::geteuid()}, http_, clock_, system_),
        starter_({(folder_ / "launchctl").string(), {"kickstart", "system/kelmora.monitoring.updater"}}) {
    test::writeFile(folder_ / "UpdatePublicKey", test::keyFileText(key_.publicKey()), 0644);
    test::writeFile(folder_ / "launchctl", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + argsFile() + "'\n", 0755);
  }

  void publish(const std::string& version) {
    auto manifest = test::manifestJson();
    manifest["version"] = version;
    server_.setRoute("/updates/latest.json", answer(test::signedEnvelope(key_, manifest.dump())));
  }

  std::string argsFile() const { return (folder_ / "args").string(); }
  std::string starterArguments() const {
    return std::filesystem::exists(argsFile()) ? test::readFile(argsFile()) : std::string();
  }

  // One whole check: its sentence, handed over on this thread.
  std::optional<std::string> check(ManualUpdateCheck& updates) {
    std::optional<std::string> sentence;
    updates.checkForUpdates([&](std::string s) { sentence = std::move(s); });
    EXPECT_TRUE(updates.checking());
    EXPECT_TRUE(mainThread_.runNext());
    EXPECT_FALSE(updates.checking());
    return sentence;
  }

  test::TemporaryFolder folder_;
  test::HttpsTestServer server_;
  test::SigningKey key_;
  CurlHttpGetter http_;
  test::FakeClock clock_;
  test::FixedOsVersion system_;
  UpdateFeed feed_;
  ToolUpdaterStarter starter_;
  TestMainThread mainThread_;
  test::Gate gate_;  // declared after the server: opened before it stops
};

TEST_F(ManualUpdateCheckTest, SentencesComeBackOnTheMainThread) {
  ManualUpdateCheck updates("1.2.0", feed_, starter_, mainThread_);
  struct Case {
    const char* why;
    std::optional<std::string> published;
    std::string want;
    std::string wantArguments;
  };
  const Case cases[] = {
      {"nothing published", std::nullopt, "No update is currently published.", ""},
      {"the installed one", "1.2.0", "VeskMonitoring is up to date.", ""},
      {"a newer one", "1.4.0", kAsked, "kickstart|system/kelmora.monitoring.updater|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.published) publish(*c.published);
    EXPECT_EQ(check(updates), c.want);
    EXPECT_EQ(starterArguments(), c.wantArguments);
  }
}

TEST_F(ManualUpdateCheckTest, ASecondCallWhileOneRunsIsIgnored) {
  server_.setHandler("/updates/latest.json", test::heldAt(gate_, answer("")));
  ManualUpdateCheck updates("1.2.0", feed_, starter_, mainThread_);
  std::vector<std::string> sentences;
  updates.checkForUpdates([&](std::string s) { sentences.push_back("first: " + s); });
  ASSERT_TRUE(gate_.waitForArrivals(1));
  updates.checkForUpdates([&](std::string s) { sentences.push_back("second: " + s); });
  gate_.open();
  ASSERT_TRUE(mainThread_.runNext());
  EXPECT_EQ(sentences, (std::vector<std::string>{
                           "first: Could not check for updates. Make sure the current installer has been run and "
                           "try again."}));
  EXPECT_EQ(server_.requests().size(), 1U);
  EXPECT_EQ(mainThread_.pending(), 0U);

  // Once its sentence is in, the next check runs.
  publish("1.4.0");
  EXPECT_EQ(check(updates), kAsked);
}

TEST_F(ManualUpdateCheckTest, GoingAwayStopsTheTransferAndDropsTheSentence) {
  server_.setHandler("/updates/latest.json", test::heldAt(gate_, answer("")));
  bool answered = false;
  {
    ManualUpdateCheck updates("1.2.0", feed_, starter_, mainThread_);
    updates.checkForUpdates([&](std::string) { answered = true; });
    ASSERT_TRUE(gate_.waitForArrivals(1));
    // The request is still held by the server: only a stopped transfer
    // lets the destructor return.
  }
  EXPECT_EQ(mainThread_.pending(), 0U);
  EXPECT_FALSE(answered);
  EXPECT_EQ(starterArguments(), "");
}

TEST_F(ManualUpdateCheckTest, ASentenceQueuedWhenTheCheckGoesIsDropped) {
  bool answered = false;
  {
    ManualUpdateCheck updates("not a version", feed_, starter_, mainThread_);
    updates.checkForUpdates([&](std::string) { answered = true; });
    // The sentence is queued, not yet run.
    ASSERT_TRUE(mainThread_.waitForPost());
  }
  ASSERT_TRUE(mainThread_.runNext());
  EXPECT_FALSE(answered);
  EXPECT_TRUE(server_.requests().empty());
}

// The shipped composition answers through the Qt event loop (the
// application object is made by this suite's environment).
TEST(SystemUpdateCheckTest, AnswersOnTheEventLoopWithoutTheNetworkForAnUnreadableVersion) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  SystemUpdateCheck updates("1.0", "https://127.0.0.1:9/updates/");
  std::optional<std::string> sentence;
  updates.checkForUpdates([&](std::string s) { sentence = std::move(s); });
  EXPECT_TRUE(updates.checking());
  QDeadlineTimer guard(std::chrono::minutes(1));
  while (!sentence && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(sentence, "Could not read the installed version.");
  EXPECT_FALSE(updates.checking());
}

}  // namespace
}  // namespace vesk
