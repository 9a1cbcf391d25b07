#include "common/digest.h"

// SHA256_Init and friends are deprecated in OpenSSL 3 but still built by
// default, and they hash a short text in well under the time EVP takes to
// set up and tear down its context.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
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

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  failed_ = !context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1;
}

void Sha256Stream::update(std::string_view bytes) {
  if (!failed_) failed_ = EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1;
}

std::string Sha256Stream::finishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
    failed_ = true;
    return {};
  }
  failed_ = true;  // finished: nothing more can be added
  return lowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace vesk
