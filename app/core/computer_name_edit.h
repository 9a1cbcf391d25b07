#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "app/reporting/preferences_store.h"

namespace vesk {

// What Save, Return and "Run Checks Now" keep of the name typed in the
// settings window: white space and line breaks trimmed at both ends, then
// the first 150 UTF-16 code units (a surrogate pair cut in half becomes
// U+FFFD). Empty means "let the agent choose".
std::string committedComputerName(std::string_view typed);

// Keeps the user's computer name: an empty name removes the preference, so
// the agent and e-mail enrolment fall back to the system's name; any other
// is stored cut to 150 UTF-16 code units.
std::error_code storeComputerName(StringPreferences& preferences, std::string_view name);

}  // namespace vesk
