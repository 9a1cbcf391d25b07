#include "agent/computer_name.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "common/utf8.h"

namespace vesk {
namespace {
constexpr std::size_t kMaxNameUtf16Units = 150;
}

std::string resolveComputerName(std::span<const std::string> arguments, ComputerNameSource& system) {
  std::optional<std::string> name;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != "--computer-name") continue;
    // Only the first occurrence counts, even when it gives no usable name.
    if (i + 1 < arguments.size() && !arguments[i + 1].empty()) name = arguments[i + 1];
    break;
  }
  if (!name) name = system.userVisibleName();
  if (!name || name->empty()) name = system.hostName();
  return truncateUtf16Units(name.value_or(""), kMaxNameUtf16Units);
}

std::optional<std::string> processHostName() {
  std::vector<char> buffer(HOST_NAME_MAX + 1, '\0');
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data());
  if (name.empty()) return std::nullopt;
  return sanitizeUtf8(name);
}

}  // namespace vesk
