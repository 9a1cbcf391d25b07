#include "common/uuid.h"

#include "common/hex.h"

namespace vesk {
namespace {

constexpr bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

std::string format(const Uuid& uuid, const char* digits) {
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < uuid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[uuid.bytes[i] >> 4]);
    text.push_back(digits[uuid.bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

std::string Uuid::upperText() const { return format(*this, "0123456789ABCDEF"); }
std::string Uuid::lowerText() const { return format(*this, "0123456789abcdef"); }

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid uuid;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hexDigitValue(text[i], HexLetters::eitherCase);
    const int low = hexDigitValue(text[i + 1], HexLetters::eitherCase);
    if (high < 0 || low < 0) return std::nullopt;
    uuid.bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    i += 2;
  }
  return uuid;
}

std::optional<Uuid> Uuid::random(RandomSource& random) {
  Uuid uuid;
  if (!random.fill(uuid.bytes)) return std::nullopt;
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return uuid;
}

}  // namespace vesk
