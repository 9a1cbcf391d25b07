#include "app/core/support_links.h"

#include "common/text.h"
#include "common/url.h"

namespace vesk {
namespace {

template <typename Keep>
std::string percentEncoded(std::string_view text, Keep keep) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    if (keep(c)) {
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out.push_back('%');
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
  }
  return out;
}

}  // namespace

std::optional<std::string> websiteUrl(std::string_view website) {
  const auto parts = parseUrl(website);
  if (!parts || !parts->scheme || !equalsIgnoringAsciiCase(*parts->scheme, "https")) return std::nullopt;
  if (!parts->host || parts->host->empty()) return std::nullopt;
  return std::string(website);
}

std::string supportMailUrl(std::string_view supportAddress) {
  // The address is the URL's path; the subject a query value, where "&",
  // "=" and "+" would change the meaning, so only unreserved characters stay.
  return "mailto:" + percentEncoded(supportAddress, isUrlPathCharacter) + "?subject=" +
         percentEncoded("VeskMonitoring Support", isUnreservedUrlCharacter);
}

}  // namespace vesk
