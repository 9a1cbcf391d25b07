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

namespace vesk::test {

// Holds each started run until the test finishes it.
class FakeAgentRunner : public AgentRunner {
 public:
  std::optional<std::string> startAgent(const std::string& computerName,
                                        std::function<void(AgentResult)> finished) override {
    names.push_back(computerName);
    if (launchFailure) return launchFailure;
    finished_ = std::move(finished);
    return std::nullopt;
  }
  void terminate() override {
    ++terminated;
    finished_ = nullptr;
  }
  bool running() const { return static_cast<bool>(finished_); }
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
    delivered.push_back(std::move(latestReport));
    deliverStop = stop;
    deliverDone_ = std::move(done);
  }
  void setupState(std::stop_token, std::function<void(std::optional<SetupState>)> done) override {
    stateDone_ = std::move(done);
  }
  bool delivering() const { return static_cast<bool>(deliverDone_); }
  bool askingState() const { return static_cast<bool>(stateDone_); }
  void answerDeliver(std::optional<Status> status) { std::exchange(deliverDone_, nullptr)(std::move(status)); }
  void answerState(std::optional<SetupState> state) { std::exchange(stateDone_, nullptr)(state); }
  // A whole run: its status, then the setup state read after it.
  void answerRun(const Status& status, SetupState after) {
    answerDeliver(status);
    answerState(after);
  }

  std::vector<std::optional<std::string>> delivered;
  std::stop_token deliverStop;

 private:
  std::function<void(std::optional<Status>)> deliverDone_;
  std::function<void(std::optional<SetupState>)> stateDone_;
};

// Records what the windows were told, one line per call in one log, and
// runs the setup window's close handler like the real window does.
class FakeAppWindows : public AppWindows {
 public:
  SetupWindow& setupWindow() override { return setup_; }
  SettingsWindow& settingsWindow() override {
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

  FakeSetupWindow setup_{*this};
  FakeSettingsWindow settings_{*this};
};

}  // namespace vesk::test
