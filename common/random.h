#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk {

// Cryptographically strong random bytes; injectable for deterministic tests.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // False when the system's random source could not deliver.
  virtual bool fill(std::span<std::uint8_t> bytes) = 0;
};

// The kernel's generator (getrandom on Linux, arc4random_buf on macOS),
// used directly by every program: each start would otherwise pay for
// seeding a generator of its own.
class SystemRandom final : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t> bytes) override;
};

}  // namespace vesk
