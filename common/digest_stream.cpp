// Apart from digest.cpp, so that a program hashing only short texts, linked
// statically, does not take in EVP and the provider machinery behind it.
#include <openssl/evp.h>

#include "common/digest.h"
#include "common/hex.h"

namespace vesk {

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
