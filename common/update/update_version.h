#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The one version type of the updater: three numeric parts, strictly
// parsed, compared numerically. Text that does not parse is never compared.
class UpdateVersion {
 public:
  // "major.minor.patch", each part 1 to 6 ASCII digits in canonical form
  // (no sign, no leading zero, no white space). A leading 2026 is stored as
  // 26, so the year-style and short spellings of that release are equal.
  static std::optional<UpdateVersion> parse(std::string_view text);

  const std::vector<std::int64_t>& parts() const { return parts_; }

  // The parts in decimal joined by "."; used verbatim in file names.
  std::string description() const;

  bool operator==(const UpdateVersion&) const = default;
  // Lexicographic over the parts; a prefix orders first.
  std::strong_ordering operator<=>(const UpdateVersion& other) const;

 private:
  explicit UpdateVersion(std::vector<std::int64_t> parts) : parts_(std::move(parts)) {}

  std::vector<std::int64_t> parts_;
};

}  // namespace vesk
