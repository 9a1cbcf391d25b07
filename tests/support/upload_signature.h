#pragma once

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "support/https_test_server.h"

namespace vesk::test {

// The server's side of an upload's signature, computed apart from the
// client's code: HMAC-SHA256 keyed with the secret's 32 bytes over
// "POST", the target, the timestamp, the nonce and the body's SHA-256, one
// per line, all in lower-case hexadecimal.
inline std::string serverSignature(const HttpsRequest& request, std::string_view secretHex) {
  const auto hex = [](const unsigned char* bytes, unsigned int length) {
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
      text += pair;
    }
    return text;
  };
  unsigned char key[32];
  for (std::size_t i = 0; i < sizeof key; ++i) {
    key[i] = static_cast<unsigned char>(std::stoi(std::string(secretHex.substr(2 * i, 2)), nullptr, 16));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EVP_Digest(request.body.data(), request.body.size(), digest, &digestLength, EVP_sha256(), nullptr);
  const std::string canonical = "POST\n" + request.target + "\n" + request.header("X-VESK-Timestamp").value_or("") +
                                "\n" + request.header("X-VESK-Nonce").value_or("") + "\n" + hex(digest, digestLength);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(canonical.data()), canonical.size(), mac,
       &macLength);
  return hex(mac, macLength);
}

}  // namespace vesk::test
