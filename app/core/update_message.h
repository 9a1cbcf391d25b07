#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "app/core/updater_starter.h"
#include "common/update/update_feed.h"

namespace vesk {

// The one sentence "Check for Updates…" ends with. `installedVersion` is
// this build's product version (a Mac bundle's CFBundleShortVersionString);
// text that is no UpdateVersion ends the check before any network access.
// Reads the signed feed as the updater does (no highest-seen version) and,
// when a newer release fits this system, asks `starter` to run the updater
// now. Waits on the network and on the starter, so it runs off the main
// thread; `stop` ends a transfer in flight. Every outcome is a sentence.
std::string updateMessage(std::string_view installedVersion, const UpdateFeed& feed, UpdaterStarter& starter,
                          std::stop_token stop);

}  // namespace vesk
