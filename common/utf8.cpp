#include "common/utf8.h"

#include <cstdint>

namespace vesk {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when the bytes
// there are ill-formed; `maximal` receives how many bytes form the maximal
// ill-formed prefix (at least 1) so the caller can replace them as one.
std::size_t wellFormedLength(std::string_view s, std::size_t i, std::size_t& maximal) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  maximal = 1;
  if (lead < 0x80) return 1;

  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return 0;
    const std::uint8_t b = byte(i + k);
    const bool ok = (k == 1) ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return 0;
    maximal = k + 1;
  }
  return need + 1;
}

std::size_t codePointAt(std::string_view s, std::size_t i, std::size_t length) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
  switch (length) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    default:
      return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
  }
}

}  // namespace

std::string sanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for runs of ASCII, by far the common case in tool output.
    std::size_t run = i;
    while (run < bytes.size() && static_cast<std::uint8_t>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i == bytes.size()) break;

    std::size_t maximal = 1;
    const std::size_t length = wellFormedLength(bytes, i, maximal);
    if (length > 0) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      i += maximal;
    }
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t maximal = 1;
    const std::size_t length = wellFormedLength(bytes, i, maximal);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string truncateUtf16Units(std::string_view utf8, std::size_t maxUnits) {
  const std::string valid = sanitizeUtf8(utf8);
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < valid.size()) {
    std::size_t maximal = 1;
    const std::size_t length = wellFormedLength(valid, i, maximal);
    const std::size_t needed = codePointAt(valid, i, length) >= 0x10000 ? 2 : 1;
    if (units + needed > maxUnits) {
      std::string cut = valid.substr(0, i);
      // Only the high surrogate of a pair still fits: it stands alone as U+FFFD.
      if (units < maxUnits) cut.append(kReplacement);
      return cut;
    }
    units += needed;
    i += length;
  }
  return valid;
}

}  // namespace vesk
