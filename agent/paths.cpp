#include "agent/paths.h"

namespace vesk {

Paths defaultPaths() {
  Paths paths;
  paths.user = currentUserFolders();
  paths.home = paths.user.home;
  return paths;
}

}  // namespace vesk
