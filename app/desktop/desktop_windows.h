#pragma once

#include <functional>
#include <memory>

#include "app/core/app_windows.h"
#include "app/windows/enrollment_window.h"
#include "app/windows/settings_window.h"

namespace vesk {

// Builds each window on first use, with the actions it was given, and keeps
// it for the life of the process; closing only hides it.
class DesktopWindows final : public AppWindows {
 public:
  using MakeSetup = std::function<std::unique_ptr<EnrollmentWindow>()>;
  using MakeSettings = std::function<std::unique_ptr<SettingsWindowView>()>;

  DesktopWindows(MakeSetup makeSetup, MakeSettings makeSettings)
      : makeSetup_(std::move(makeSetup)), makeSettings_(std::move(makeSettings)) {}

  SetupWindow& setupWindow() override {
    if (!setup_) setup_ = makeSetup_();
    return *setup_;
  }
  SettingsWindowView& settingsWindow() override {
    if (!settings_) settings_ = makeSettings_();
    return *settings_;
  }
  SettingsWindow* existingSettingsWindow() override { return settings_.get(); }
  EnrollmentWindow* existingSetupWindow() { return setup_.get(); }

 private:
  MakeSetup makeSetup_;
  MakeSettings makeSettings_;
  std::unique_ptr<EnrollmentWindow> setup_;
  std::unique_ptr<SettingsWindowView> settings_;
};

}  // namespace vesk
