/*
 * Cleans up a typed address, then tests its shape and length on the trimmed text.
 */
#include "app/core/work_email.h"

#include <algorithm>

#include "common/utf8.h"

namespace vesk {
namespace {

bool containsWhitespace(std::string_view utf8) {
  // No step in the loop header: nextCodePoint moves i past the character it decodes.
  for (std::size_t i = 0; i < utf8.size();) {
    if (isUnicodeWhitespace(nextCodePoint(utf8, i))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> validWorkEmail(std::string_view typed) {
  const std::string text = sanitizeUtf8(typed);
  // A view into text, so the accepted address is copied out at the end.
  const std::string_view address = trimUnicodeWhitespace(text);
  if (std::ranges::count(address, '@') != 1) return std::nullopt;
  const std::size_t at = address.find('@');
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.empty() || domain.find('.') == std::string_view::npos) return std::nullopt;
  if (address.size() > kMaxWorkEmailBytes || containsWhitespace(address)) return std::nullopt;
  return std::string(address);
}

}  // namespace vesk
