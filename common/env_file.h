#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vesk {

// KEY=value lines as os-release(5) and machine-info(5) define them: values
// bare, in double quotes (backslash escapes \" \\ \$ \`) or single quotes;
// blank lines and "#" comments ignored; a later key replaces an earlier one.
// Malformed lines are skipped. The text is made valid UTF-8 first.
std::map<std::string, std::string> parseEnvFile(std::string_view text);

}  // namespace vesk
