// This build's checks use the macOS sources.
#include "agent/platform.h"

namespace vesk {

CheckSources makeCheckSources(const Paths& paths, ToolRunner& tools) {
  return makeMacosCheckSources(paths, tools);
}

}  // namespace vesk
