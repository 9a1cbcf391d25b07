// VeskMonitoringUpdater: the root daemon that installs signed updates.
#include <unistd.h>

#include <string>
#include <vector>

#include "common/build_settings.h"
#include "common/clock.h"
#include "common/random.h"
#include "common/update/http_getter.h"
#include "common/update/os_version.h"
#include "updater/updater_log.h"
#include "updater/updater_run.h"
#include "updater/updater_tool_runner.h"

int main(int argc, char** argv) {
  using namespace vesk;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  PosixUpdaterToolRunner tools;
  SystemLog log;
  CurlHttpGetter http;
  SystemClock clock;
  SystemRandom random;
  const auto system = makeSystemOsVersionSource();
  UpdaterDeps deps{UpdaterPaths{},   ::geteuid(), build::kUpdateFeedUrl, buildSignerIdentity(), tools, log, http,
                   clock,            random,      *system,               {}};
  return runUpdater(arguments, deps);
}
