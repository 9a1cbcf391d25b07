#include "agent/meminfo_linux.h"

#include <limits>

#include "common/decimal.h"
#include "common/text.h"

namespace vesk {

std::optional<std::uint64_t> meminfoBytes(std::string_view value) {
  value = trimWhitespace(value);
  const std::string_view digits = leadingDigits(value);
  if (trimWhitespace(value.substr(digits.size())) != "kB") return std::nullopt;
  const auto kibibytes = parseUnsignedDecimal(digits, std::numeric_limits<std::uint64_t>::max() / 1024);
  if (!kibibytes) return std::nullopt;
  return *kibibytes * 1024;
}

}  // namespace vesk
