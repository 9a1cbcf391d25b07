#include "agent/system_file.h"

#include "common/small_file.h"

namespace vesk {
namespace {

constexpr std::size_t kMaxSystemFileBytes = 4 * 1024 * 1024;

}  // namespace

std::optional<std::string> readSystemFile(const std::filesystem::path& file) {
  return readFilePrefix(file, kMaxSystemFileBytes);
}

}  // namespace vesk
