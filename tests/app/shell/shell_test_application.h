#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace vesk::test {

// One widgets application for the whole suite, on the offscreen platform:
// no X server is needed, and nothing reaches the desktop of whoever runs
// the tests.
class ShellTestApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "app_shell_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline const auto* const kShellTestApplication = ::testing::AddGlobalTestEnvironment(new ShellTestApplication);

}  // namespace vesk::test
