#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk::linux_facts {

// PRETTY_HOSTNAME of machine-info(5), trimmed; nothing when absent or empty.
std::optional<std::string> prettyHostName(std::string_view machineInfo);

}  // namespace vesk::linux_facts
