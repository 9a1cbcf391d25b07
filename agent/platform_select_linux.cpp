// This build's checks use the Linux sources.
#include "agent/platform.h"

namespace vesk {

CheckSources makeCheckSources(const Paths& paths, ToolRunner& tools) {
  return makeLinuxCheckSources(paths, tools);
}

}  // namespace vesk
