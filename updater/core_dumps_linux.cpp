#include "updater/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace vesk {

void disableCoreDumps() {
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
  // Also stops ptrace and /proc/<pid>/mem access by the same user, and a
  // core pipe (systemd-coredump) ignoring RLIMIT_CORE.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace vesk
