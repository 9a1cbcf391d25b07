#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/random.h"

namespace vesk {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Canonical 8-4-4-4-12 form in upper-case hexadecimal.
  std::string upperText() const;
  std::string lowerText() const;

  // Accepts the canonical form in either letter case.
  static std::optional<Uuid> parse(std::string_view text);
  // A version 4 (random) UUID; nothing when the random source fails.
  static std::optional<Uuid> random(RandomSource& random);

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace vesk
