#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/login_items.h"
#include "app/core/uninstaller_seams.h"

namespace vesk::test {

// Records every sheet; the test answers the last one.
class FakeAlertSheets final : public AlertSheets {
 public:
  bool hasWindow() override { return windowExists; }
  void show(const Alert& alert, std::function<void(int)> chosen) override {
    shown.push_back(alert);
    chosen_ = std::move(chosen);
  }
  // Presses a button of the last sheet.
  void choose(int index) {
    if (auto chosen = std::exchange(chosen_, nullptr)) chosen(index);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& alert : shown) out.push_back(alert.message);
    return out;
  }

  bool windowExists = true;
  std::vector<Alert> shown;

 private:
  std::function<void(int)> chosen_;
};

// Holds each started removal until the test ends it.
class FakeRemovalProcess final : public RemovalProcess {
 public:
  void start(const ProcessCommand& command, std::function<void(RemovalExit)> finished) override {
    started.push_back(command);
    finished_ = std::move(finished);
  }
  bool running() const { return static_cast<bool>(finished_); }
  void finish(RemovalExit exit) { std::exchange(finished_, nullptr)(std::move(exit)); }

  std::vector<ProcessCommand> started;

 private:
  std::function<void(RemovalExit)> finished_;
};

// An older version's login item, registered until unregistered.
class FakeOwnLoginItem final : public LoginItems {
 public:
  LoginItemStatus status() override { return registered ? LoginItemStatus::enabled : LoginItemStatus::notRegistered; }
  Expected<void, std::string> unregister() override {
    registered = false;
    return {};
  }

  bool registered = true;
};

}  // namespace vesk::test
