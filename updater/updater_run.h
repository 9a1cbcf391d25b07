#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/random.h"
#include "common/update/http_getter.h"
#include "common/update/os_version.h"
#include "updater/install_transaction.h"
#include "updater/package_rules.h"
#include "updater/updater_log.h"
#include "updater/updater_paths.h"
#include "updater/updater_tool_runner.h"

namespace vesk {

// Everything one run of the daemon talks to; main() passes the real ones.
struct UpdaterDeps {
  UpdaterPaths paths;
  uid_t effectiveUser = 0;
  std::string feedOrigin;
  SignerIdentity signer;
  UpdaterToolRunner& tools;
  UpdaterLog& log;
  HttpGetter& http;
  const Clock& clock;
  RandomSource& random;
  OsVersionSource& system;
  // Tests only: called after each step of an install.
  InstallTransaction::StepObserver observer;
};

inline constexpr int kExitFinished = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitLockHeld = 75;

// One start of the daemon: `arguments` are those after the program name.
// Returns the process exit status.
int runUpdater(const std::vector<std::string>& arguments, UpdaterDeps& deps);

}  // namespace vesk
