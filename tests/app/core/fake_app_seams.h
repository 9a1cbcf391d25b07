/*
 * Stands in for what the app talks to: the agent, the delivery, the e-mail enrolment, the computer
 * names and the windows. The agent, delivery and enrolment fakes keep the callback of an accepted
 * call, and the work goes no further until a test calls the matching answer or finish method,
 * which runs the callback on the test's own stack. A slot holds one callback, so a second call of
 * the same kind replaces the first. Both window fakes write into one shared log, which makes the
 * order of calls across them testable.
 */
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/core/agent_runner.h"
#include "app/core/app_windows.h"
#include "app/core/delivery_service.h"
#include "app/core/email_enrollment_service.h"
#include "common/computer_name.h"

namespace vesk::test {

// Holds each started run until the test finishes it.
class FakeAgentRunner : public AgentRunner {
 public:
  std::optional<std::string> startAgent(const std::string& computerName,
                                        std::function<void(AgentResult)> finished) override {
    // The name is recorded before the failure check, so names.size() counts attempts, failed
    // launches included.
    names.push_back(computerName);
    // launchFailure stays set until the test clears it. The callback is not kept, so a failed
    // launch leaves running() as it was.
    if (launchFailure) return launchFailure;
    finished_ = std::move(finished);
    return std::nullopt;
  }
  void terminate() override {
    ++terminated;
    // The callback is dropped without being called: after a termination no result arrives, and
    // running() turns false.
    finished_ = nullptr;
  }
  bool running() const { return static_cast<bool>(finished_); }
  // The slot is emptied before the callback runs, so the callback may start the next run and its
  // new callback is kept. With no run held, calling the empty function throws
  // std::bad_function_call.
  void finish(AgentResult result) { std::exchange(finished_, nullptr)(std::move(result)); }

  std::vector<std::string> names;
  std::optional<std::string> launchFailure;
  int terminated = 0;

 private:
  std::function<void(AgentResult)> finished_;
};

// Answers each call when the test says.
class FakeDeliveryService : public DeliveryService {
 public:
  void deliver(std::optional<std::string> latestReport, std::stop_token stop,
               std::function<void(std::optional<Status>)> done) override {
    // A delivery without a new report is recorded too, as nullopt, so delivered.size() counts the
    // calls.
    delivered.push_back(std::move(latestReport));
    // The copy shares the caller's stop state, so a test sees a stop requested later, while the
    // delivery is still unanswered.
    deliverStop = stop;
    deliverDone_ = std::move(done);
  }
  void setupState(std::stop_token, std::function<void(std::optional<SetupState>)> done) override {
    stateDone_ = std::move(done);
  }
  void saveIdentity(Identity identity, std::stop_token stop,
                    std::function<void(std::optional<ReportResult<void>>)> done) override {
    saved.push_back(std::move(identity));
    saveStop = stop;
    saveDone_ = std::move(done);
  }
  bool delivering() const { return static_cast<bool>(deliverDone_); }
  bool askingState() const { return static_cast<bool>(stateDone_); }
  void answerDeliver(std::optional<Status> status) { std::exchange(deliverDone_, nullptr)(std::move(status)); }
  void answerState(std::optional<SetupState> state) { std::exchange(stateDone_, nullptr)(state); }
  bool saving() const { return static_cast<bool>(saveDone_); }
  void answerSave(std::optional<ReportResult<void>> result) { std::exchange(saveDone_, nullptr)(std::move(result)); }
  // A whole run: its status, then the setup state read after it.
  void answerRun(const Status& status, SetupState after) {
    // The app has to ask for the setup state inside the delivery's callback: answerState() needs a
    // callback waiting by the time answerDeliver() returns.
    answerDeliver(status);
    answerState(after);
  }

  std::vector<std::optional<std::string>> delivered;
  std::stop_token deliverStop;
  std::vector<Identity> saved;
  std::stop_token saveStop;

 private:
  std::function<void(std::optional<Status>)> deliverDone_;
  std::function<void(std::optional<SetupState>)> stateDone_;
  std::function<void(std::optional<ReportResult<void>>)> saveDone_;
};

// Holds each call until the test answers it.
class FakeEmailEnrollment : public EmailEnrollmentService {
 public:
  void start(std::string email, std::string computerName, std::stop_token stop,
             Answer<report_api::PendingEnrollment> done) override {
    started.push_back({std::move(email), std::move(computerName)});
    lastStop = stop;
    startDone_ = std::move(done);
  }
  void waitForVerification(report_api::PendingEnrollment pending, std::stop_token stop,
                           Answer<Identity> done) override {
    waited.push_back(std::move(pending));
    lastStop = stop;
    waitDone_ = std::move(done);
  }
  bool starting() const { return static_cast<bool>(startDone_); }
  bool waiting() const { return static_cast<bool>(waitDone_); }
  void answerStart(ReportResult<report_api::PendingEnrollment> result) {
    std::exchange(startDone_, nullptr)(std::move(result));
  }
  void answerWait(ReportResult<Identity> result) { std::exchange(waitDone_, nullptr)(std::move(result)); }

  // Address and computer name of every start.
  std::vector<std::pair<std::string, std::string>> started;
  std::vector<report_api::PendingEnrollment> waited;
  // Both steps write this token, so it belongs to the step begun last.
  std::stop_token lastStop;

 private:
  Answer<report_api::PendingEnrollment> startDone_;
  Answer<Identity> waitDone_;
};

// Names the test chooses; absent unless set.
class FakeComputerNames : public ComputerNameSource {
 public:
  std::optional<std::string> userVisibleName() override { return userVisible; }
  std::optional<std::string> hostName() override { return host; }
  std::optional<std::string> userVisible;
  std::optional<std::string> host;
};

// Records what the windows were told, one line per call in one log, and
// runs the setup window's close handler like the real window does.
class FakeAppWindows : public AppWindows {
 public:
  SetupWindow& setupWindow() override { return setup_; }
  SettingsWindow& settingsWindow() override {
    // Asking for the window counts as building it. Until then existingSettingsWindow() returns
    // null, so code can look for a window without creating one.
    settingsBuilt = true;
    return settings_;
  }
  SettingsWindow* existingSettingsWindow() override { return settingsBuilt ? &settings_ : nullptr; }

  std::vector<std::string> calls;
  bool settingsBuilt = false;
  std::function<void()> onSetupClosed;

 private:
  static std::string busyMark(bool busy) { return busy ? " (busy)" : ""; }

  class FakeSetupWindow : public SetupWindow {
   public:
    explicit FakeSetupWindow(FakeAppWindows& owner) : owner_(owner) {}
    void showEmailForm() override { owner_.calls.push_back("setup: email form"); }
    void showConnecting(const std::string& message, bool busy) override {
      owner_.calls.push_back("setup: " + message + busyMark(busy));
    }
    void setStatus(const std::string& message, bool busy) override {
      owner_.calls.push_back("setup status: " + message + busyMark(busy));
    }
    void showWaitingForLink() override { owner_.calls.push_back("setup: waiting for link"); }
    void close() override {
      owner_.calls.push_back("setup: close");
      // The handler runs inside close(), after the log line, so whatever the app logs in reply
      // comes after "setup: close".
      if (owner_.onSetupClosed) owner_.onSetupClosed();
    }

   private:
    FakeAppWindows& owner_;
  };

  class FakeSettingsWindow : public SettingsWindow {
   public:
    explicit FakeSettingsWindow(FakeAppWindows& owner) : owner_(owner) {}
    void setStatusText(const std::string& text) override { owner_.calls.push_back("settings text: " + text); }
    void setReportingState(const std::string& text, bool setupButtonVisible) override {
      owner_.calls.push_back("settings row: " + text + (setupButtonVisible ? " [Set Up]" : ""));
    }
    void close() override { owner_.calls.push_back("settings: close"); }

   private:
    FakeAppWindows& owner_;
  };

  // Both windows keep a reference to this object, so it must stay at one address while they are in
  // use.
  FakeSetupWindow setup_{*this};
  FakeSettingsWindow settings_{*this};
};

}  // namespace vesk::test
