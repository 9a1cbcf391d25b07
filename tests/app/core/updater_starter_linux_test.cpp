#include "app/core/updater_starter.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The updater runs as a systemd unit on Linux.
TEST(UpdaterStartCommandLinuxTest, AsksSystemd) { EXPECT_EQ(updaterStartCommand(), systemdStartCommand()); }

}  // namespace
}  // namespace vesk
