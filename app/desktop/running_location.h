#pragma once

#include <filesystem>

namespace vesk {

// Where the running application lies, in the form the installed one is
// named: its bundle on macOS, its executable on Linux. Needs the Qt
// application object.
std::filesystem::path runningApplicationLocation();

}  // namespace vesk
