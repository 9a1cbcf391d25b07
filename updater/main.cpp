// VeskMonitoringUpdater: the root daemon that installs signed updates. The
// one place the daemon's real parts and build settings are put together.
#include <unistd.h>

#include <string>
#include <vector>

#include "common/build_settings.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/update/http_getter.h"
#include "common/update/os_version.h"
#include "updater/core_dumps.h"
#include "updater/updater_log.h"
#include "updater/updater_run.h"
#include "updater/updater_tool_runner.h"

// Builds each part as a local and hands them to runUpdater() together, so all of them live until
// the run ends.
int main(int argc, char** argv) {
  using namespace vesk;
  disableCoreDumps();
  // argv[0], the program name, is left out.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  PosixUpdaterToolRunner tools;
  SystemLog log;
  CurlHttpGetter http;
  SystemClock clock;
  SystemRandom random;
  const auto system = makeSystemOsVersionSource();
  // Designated initialisers must follow the order in which UpdaterDeps declares its members. The
  // paths keep their defaults, while the feed address and the signer come from the build settings.
  UpdaterDeps deps{.paths = UpdaterPaths{},
                   .effectiveUser = ::geteuid(),
                   .feedOrigin = build::kUpdateFeedUrl,
                   .signer = {.teamIdentifier = build::kTeamId, .installerSignerName = build::kInstallerSigner},
                   .tools = tools,
                   .log = log,
                   .http = http,
                   .clock = clock,
                   .random = random,
                   .system = *system,
                   .observer = {}};
  return runUpdater(arguments, deps);
}
