#include "common/random.h"

#include <stdlib.h>

namespace vesk {

bool SystemRandom::fill(std::span<std::uint8_t> bytes) {
  // The kernel-seeded generator in libc; it cannot fail.
  if (!bytes.empty()) ::arc4random_buf(bytes.data(), bytes.size());
  return true;
}

}  // namespace vesk
