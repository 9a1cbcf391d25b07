/*
 * Re-roots absolute paths: the leading slash is dropped because joining an absolute path would
 * discard the root.
 */
#include "updater/updater_paths.h"

namespace vesk {

std::filesystem::path UpdaterPaths::system(std::string_view absolute) const {
  return root / std::filesystem::path(absolute).relative_path();
}

std::string UpdaterPaths::tool(std::string_view absolute) const {
  return (toolRoot / std::filesystem::path(absolute).relative_path()).string();
}

}  // namespace vesk
