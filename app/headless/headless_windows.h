#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/core/app_timers.h"
#include "app/core/app_windows.h"
#include "app/headless/status_printer.h"

namespace vesk {

// How often a headless run that waits for setup reads the setup state again.
inline constexpr std::chrono::seconds kSetupRereadPeriod{60};
// How often it tries the connection again after a failed first report,
// where the desktop offers a retry button. Each try runs the agent.
inline constexpr std::chrono::seconds kConnectionRetryPeriod{300};

// The line that says what to deploy for a headless run to enrol.
std::string setupRequiredSentence(const std::filesystem::path& enrollmentFile);

// The windows seam with no windows: the setup window's sentences become
// printed lines, and where the desktop shows the e-mail form the headless
// mode says which enrolment file to deploy and reads the setup state again
// a minute later; where it offers to retry the connection, the headless
// mode retries by itself every few minutes. Closing does nothing: there is no window, and the core
// must not quit for it. The settings window does nothing at all.
class HeadlessWindows final : public AppWindows {
 public:
  struct Deps {
    StatusPrinter& printer;
    TimerFactory& timers;
    std::filesystem::path enrollmentFile;
    // Reads the setup state again (the core's start); none: no re-reading.
    std::function<void()> readSetupAgain;
    // Tries the connection again (the core's confirmConnection); none: no
    // retrying.
    std::function<void()> retryConnection{};
  };

  explicit HeadlessWindows(Deps deps);

  SetupWindow& setupWindow() override { return setup_; }
  SettingsWindow& settingsWindow() override { return settings_; }
  SettingsWindow* existingSettingsWindow() override { return &settings_; }

 private:
  class PrintingSetupWindow final : public SetupWindow {
   public:
    explicit PrintingSetupWindow(Deps deps) : deps_(std::move(deps)) {}
    void showEmailForm() override;
    void showConnecting(const std::string& message, bool busy) override;
    void setStatus(const std::string& message, bool busy) override;
    void showWaitingForLink() override {}
    void close() override { setupAnnounced_ = false; }

   private:
    Deps deps_;
    // Reads the setup state or retries the connection, whichever the
    // window shows last.
    std::unique_ptr<Timer> reread_;
    // Said once per wait, however often the state is read again.
    bool setupAnnounced_ = false;
  };

  class SilentSettingsWindow final : public SettingsWindow {
   public:
    void setStatusText(const std::string&) override {}
    void setReportingState(const std::string&, bool) override {}
    void close() override {}
  };

  PrintingSetupWindow setup_;
  SilentSettingsWindow settings_;
};

}  // namespace vesk
