#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace vesk {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 into `out` without allocating, for hashing many short texts; false
// when the cryptography library refuses.
bool sha256Digest(std::string_view bytes, Sha256Digest& out);

// SHA-256 of bytes handed in pieces, for data too large to hold at once.
class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; empty when the cryptography library
  // refused at any step. Ends the stream.
  std::string finishHex();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
  bool failed_ = false;
};

}  // namespace vesk
