#include "common/computer_name.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "common/utf8.h"

namespace vesk {

std::string limitedComputerName(std::string_view name) {
  return truncateUtf16Units(sanitizeUtf8(name), kMaxComputerNameUtf16Units);
}

std::string enrollmentComputerName(const std::optional<std::string>& preferred, ComputerNameSource& names) {
  if (preferred) return limitedComputerName(*preferred);
  auto name = names.userVisibleName();
  if (!name || name->empty()) name = names.hostName();
  return limitedComputerName(name.value_or(""));
}

std::optional<std::string> processHostName() {
  std::vector<char> buffer(HOST_NAME_MAX + 1, '\0');
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data());
  if (name.empty()) return std::nullopt;
  return sanitizeUtf8(name);
}

}  // namespace vesk
