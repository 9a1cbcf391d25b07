#include "common/update/update_version.h"

#include <algorithm>

#include "common/decimal.h"

namespace vesk {
namespace {

// At most six digits.
constexpr std::uint64_t kLargestPiece = 999'999;

std::optional<std::int64_t> parsePiece(std::string_view piece) {
  // Canonical form only: "0" is fine, "00" and "01" are not.
  if (piece.size() > 1 && piece.front() == '0') return std::nullopt;
  const auto value = parseUnsignedDecimal(piece, kLargestPiece);
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

}  // namespace

std::optional<UpdateVersion> UpdateVersion::parse(std::string_view text) {
  std::vector<std::int64_t> parts;
  while (true) {
    const auto dot = text.find('.');
    const auto part = parsePiece(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (parts.size() > 3) return std::nullopt;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (parts.size() != 3) return std::nullopt;
  // Releases of 2026 were once numbered by year; they are the 26 series.
  if (parts[0] == 2026) parts[0] = 26;
  return UpdateVersion(std::move(parts));
}

std::string UpdateVersion::description() const {
  std::string text;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i > 0) text.push_back('.');
    text += std::to_string(parts_[i]);
  }
  return text;
}

std::strong_ordering UpdateVersion::operator<=>(const UpdateVersion& other) const {
  return std::lexicographical_compare_three_way(parts_.begin(), parts_.end(), other.parts_.begin(),
                                                other.parts_.end());
}

}  // namespace vesk
