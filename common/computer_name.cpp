#include "common/computer_name.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "common/utf8.h"

namespace vesk {

std::string limitedComputerName(std::string_view name) {
  return truncateUtf16Units(sanitizeUtf8(name), kMaxComputerNameUtf16Units);
}

std::optional<std::string> processHostName() {
  std::vector<char> buffer(HOST_NAME_MAX + 1, '\0');
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data());
  if (name.empty()) return std::nullopt;
  return sanitizeUtf8(name);
}

}  // namespace vesk
