#include "common/random.h"

#include <sys/random.h>

#include <cerrno>

namespace vesk {

bool SystemRandom::fill(std::span<std::uint8_t> bytes) {
  // Straight from the kernel: no user-space generator to seed and set up,
  // which would cost more than the rest of an agent run.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace vesk
