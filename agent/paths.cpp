#include "agent/paths.h"

namespace vesk {
namespace {
std::filesystem::path below(const std::filesystem::path& prefix, std::string_view absolute) {
  std::filesystem::path relative{absolute};
  return prefix / relative.relative_path();
}
}  // namespace

std::filesystem::path Paths::system(std::string_view absolute) const { return below(root, absolute); }
std::filesystem::path Paths::tool(std::string_view absolute) const { return below(toolRoot, absolute); }

}  // namespace vesk
