#include "app/core/support_links.h"

#include <algorithm>

#include "common/decimal.h"
#include "common/hex.h"
#include "common/text.h"

namespace vesk {
namespace {

constexpr std::string_view kSubDelimiters = "!$&'()*+,;=";

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

bool isPathCharacter(char c) {
  return isUnreserved(c) || kSubDelimiters.find(c) != std::string_view::npos || c == ':' || c == '@';
}

// RFC 3986 characters only, each "%" followed by two hexadecimal digits.
bool isUrlText(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size()) return false;
      if (hexDigitValue(text[i + 1], HexLetters::eitherCase) < 0 ||
          hexDigitValue(text[i + 2], HexLetters::eitherCase) < 0) {
        return false;
      }
      i += 2;
    } else if (!isPathCharacter(text[i]) && std::string_view("/?#[]").find(text[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The host of an authority "user@host:port"; empty when the port is not digits.
std::string_view hostOf(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos || authority.find(']', colon) != std::string_view::npos) return authority;
  const auto port = authority.substr(colon + 1);
  if (!std::all_of(port.begin(), port.end(), isAsciiDigit)) return {};
  return authority.substr(0, colon);
}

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
  constexpr std::string_view kScheme = "https://";
  if (website.size() < kScheme.size() || !equalsIgnoringAsciiCase(website.substr(0, kScheme.size()), kScheme) ||
      !isUrlText(website)) {
    return std::nullopt;
  }
  const auto rest = website.substr(kScheme.size());
  if (hostOf(rest.substr(0, rest.find_first_of("/?#"))).empty()) return std::nullopt;
  return std::string(website);
}

std::string supportMailUrl(std::string_view supportAddress) {
  // The address is the URL's path; the subject a query value, where "&",
  // "=" and "+" would change the meaning, so only unreserved characters stay.
  return "mailto:" + percentEncoded(supportAddress, isPathCharacter) + "?subject=" +
         percentEncoded("VeskMonitoring Support", isUnreserved);
}

}  // namespace vesk
