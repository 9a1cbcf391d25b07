#include "agent/kernel_parameters.h"

#include "common/text.h"
#include "common/utf8.h"

namespace vesk {

std::optional<std::string> sysctlString(const KernelParameters& kernel, std::string_view name) {
  const auto raw = kernel.rawValue(name);
  // Sizes 0 and 1 are an empty string and its terminating zero.
  if (!raw || raw->size() <= 1) return std::nullopt;
  const std::string_view bytes = std::string_view(*raw).substr(0, raw->find('\0'));
  const std::string text = sanitizeUtf8(bytes);
  const std::string_view trimmed = trimWhitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace vesk
