#include "common/url.h"

#include <algorithm>

#include "common/decimal.h"
#include "common/hex.h"
#include "common/text.h"

namespace vesk {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isHexDigit(char c) { return hexDigitValue(c, HexLetters::eitherCase) >= 0; }

bool isUnreservedOrSubDelim(char c) {
  return isUnreservedUrlCharacter(c) || std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Characters allowed anywhere in a URL, with every "%" starting an escape.
bool onlyUrlCharacters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!isUnreservedOrSubDelim(c) && std::string_view(":/?#[]@").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool validScheme(std::string_view scheme) {
  return !scheme.empty() && isAlpha(scheme.front()) &&
         std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return isAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool validRegName(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) { return isUnreservedOrSubDelim(c) || c == '%'; });
}

bool validIpLiteral(std::string_view inner) {
  return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char c) {
           return isHexDigit(c) || c == ':' || c == '.' || c == 'v' || c == 'V' || isUnreservedOrSubDelim(c);
         });
}

// Splits authority into user information, host and port; false when it does
// not parse.
bool parseAuthority(std::string_view authority, UrlParts& parts) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userInfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || !validIpLiteral(authority.substr(1, close - 1))) return false;
    parts.host = authority.substr(0, close + 1);
    rest = authority.substr(close + 1);
  } else {
    const auto colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (!validRegName(*parts.host)) return false;
    rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
  }
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  parts.port = rest.substr(1);
  return !parts.port->empty() && std::all_of(parts.port->begin(), parts.port->end(), isAsciiDigit);
}

}  // namespace

bool isUnreservedUrlCharacter(char c) {
  return isAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isUrlPathCharacter(char c) { return isUnreservedOrSubDelim(c) || c == ':' || c == '@'; }

std::optional<UrlParts> parseUrl(std::string_view text) {
  if (!onlyUrlCharacters(text)) return std::nullopt;
  UrlParts parts;
  if (const auto hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (const auto question = text.find('?'); question != std::string_view::npos) {
    parts.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  // A scheme is what precedes the first ":" when no "/" comes before it.
  const auto colon = text.find(':');
  if (colon != std::string_view::npos && text.substr(0, colon).find('/') == std::string_view::npos) {
    if (!validScheme(text.substr(0, colon))) return std::nullopt;
    parts.scheme = text.substr(0, colon);
    text.remove_prefix(colon + 1);
  }
  if (startsWith(text, "//")) {
    text.remove_prefix(2);
    const auto slash = text.find('/');
    if (!parseAuthority(text.substr(0, slash), parts)) return std::nullopt;
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  if (text.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  if ((parts.query && parts.query->find_first_of("[]") != std::string_view::npos) ||
      (parts.fragment && parts.fragment->find_first_of("[]#") != std::string_view::npos)) {
    return std::nullopt;
  }
  parts.path = text;
  return parts;
}


}  // namespace vesk
