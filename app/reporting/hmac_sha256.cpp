#include "app/reporting/hmac_sha256.h"

#include <openssl/evp.h>

namespace vesk {

std::optional<Sha256Code> hmacSha256(std::span<const std::uint8_t> key, std::string_view message) {
  Sha256Code code{};
  std::size_t length = 0;
  // OpenSSL wants a non-null key pointer even for an empty key.
  static const std::uint8_t kNoKey = 0;
  const unsigned char* result =
      EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.empty() ? &kNoKey : key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(message.data()), message.size(), code.data(), code.size(),
                &length);
  if (result == nullptr || length != code.size()) return std::nullopt;
  return code;
}

}  // namespace vesk
