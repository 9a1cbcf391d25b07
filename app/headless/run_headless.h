#pragma once

#include <filesystem>
#include <ostream>

#include "app/headless/headless_session.h"
#include "app/reporting/http_client.h"
#include "common/product_paths.h"

namespace vesk {

// What the headless run takes from its surroundings: the program passes the
// real ones, a test program its own.
struct HeadlessSetup {
  UserFolders folders;
  std::filesystem::path agent;
  HttpClient::Options http{};
};

// Runs the application with no tray and no windows until SIGTERM or SIGINT
// (exit status 0), or with `once` for one cycle (see `onceExitStatus`).
// Every sentence goes to `out`. Needs the Qt application object, and runs
// its event loop.
int runHeadless(const HeadlessOptions& options, const HeadlessSetup& setup, std::ostream& out);

}  // namespace vesk
