#pragma once

#include <optional>
#include <string_view>

namespace vesk {

// The parts of a URL reference (RFC 3986); absent parts are not there at
// all, empty ones are there but empty ("https://host/?" has an empty query).
struct UrlParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> userInfo;
  std::optional<std::string_view> host;
  std::optional<std::string_view> port;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// Splits a URL made only of URL characters, every "%" starting an escape;
// nothing when it does not parse. The parts point into `text`.
std::optional<UrlParts> parseUrl(std::string_view text);

// RFC 3986 character classes.
bool isUnreservedUrlCharacter(char c);
// Unreserved, sub-delimiters, ":" and "@": what a path segment may hold.
bool isUrlPathCharacter(char c);

}  // namespace vesk
