#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// What "Open Website…" opens: the configured address unchanged when it is
// an https URL with a host, made only of URL characters; nothing otherwise,
// and then the item does nothing.
std::optional<std::string> websiteUrl(std::string_view website);

// What "Contact Support…" opens: a mailto URL to `supportAddress` with the
// subject "VeskMonitoring Support", both percent-encoded.
std::string supportMailUrl(std::string_view supportAddress);

}  // namespace vesk
