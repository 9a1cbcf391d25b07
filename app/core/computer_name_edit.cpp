#include "app/core/computer_name_edit.h"

#include "common/computer_name.h"
#include "common/utf8.h"

namespace vesk {

std::string committedComputerName(std::string_view typed) {
  // Trimmed before the cut, so the 150 units hold the name itself.
  const std::string valid = sanitizeUtf8(typed);
  return limitedComputerName(trimUnicodeWhitespace(valid));
}

std::error_code storeComputerName(StringPreferences& preferences, std::string_view name) {
  if (name.empty()) return preferences.remove(kComputerNamePreference);
  return preferences.setString(kComputerNamePreference, limitedComputerName(name));
}

}  // namespace vesk
