// On a Mac the per-user folders lie in ~/Library.
#include "common/product_paths.h"
#include "common/user_folders.h"

namespace vesk {

UserFolders currentUserFolders() { return macosUserFolders(homeFolder()); }

}  // namespace vesk
