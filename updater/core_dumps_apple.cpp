#include "updater/core_dumps.h"

#include <sys/resource.h>

namespace vesk {

// macOS has no prctl; a root process is already out of reach of other
// users' debuggers, and the core limit stops the dump.
void disableCoreDumps() {
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace vesk
