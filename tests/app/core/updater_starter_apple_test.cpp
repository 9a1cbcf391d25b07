#include "app/core/updater_starter.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The updater is a launchd daemon on a Mac.
TEST(UpdaterStartCommandAppleTest, AsksLaunchd) { EXPECT_EQ(updaterStartCommand(), launchdKickstartCommand()); }

}  // namespace
}  // namespace vesk
