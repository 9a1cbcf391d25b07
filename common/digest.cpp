#include "common/digest.h"

// SHA256_Init and friends are deprecated in OpenSSL 3 but still built by
// default, and they hash a short text in well under the time EVP takes to
// set up and tear down its context.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "common/hex.h"

namespace vesk {

bool sha256Digest(std::string_view bytes, Sha256Digest& out) {
  // Not the one-shot SHA256(): in OpenSSL 3 it fetches the algorithm anew
  // on every call.
  SHA256_CTX context;
  return SHA256_Init(&context) == 1 && SHA256_Update(&context, bytes.data(), bytes.size()) == 1 &&
         SHA256_Final(out.data(), &context) == 1;
}

std::string sha256Hex(std::string_view bytes) {
  // Through the same direct path: EVP would load OpenSSL's providers first,
  // most of what the agent's run would spend in it.
  Sha256Digest digest;
  if (!sha256Digest(bytes, digest)) return {};
  return lowerHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace vesk
