#include "common/random.h"

#include <openssl/rand.h>

#include <climits>

namespace vesk {

bool SystemRandom::fill(std::span<std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  if (bytes.empty()) return true;
  return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

}  // namespace vesk
