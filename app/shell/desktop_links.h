#pragma once

#include <string_view>

namespace vesk {

// "Open Website…": the maker's website in the default browser. An address
// that is not an https URL does nothing. True when the desktop took the URL.
bool openWebsite(std::string_view website);

// "Contact Support…": a new mail to `supportAddress` in the default mail
// program, its subject filled in. True when the desktop took the URL.
bool contactSupport(std::string_view supportAddress);

}  // namespace vesk
