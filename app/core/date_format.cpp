#include "app/core/date_format.h"

#include <ctime>

#include "common/iso8601.h"

namespace vesk {

std::string formatLocalDateTime(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  char text[64];
  if (::localtime_r(&seconds, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) {
    // A time the C library cannot place in the local zone still reads as a time.
    return formatUtcSeconds(time);
  }
  return text;
}

}  // namespace vesk
