#include "common/digest.h"

#include <gtest/gtest.h>

#include "common/hex.h"

namespace vesk {
namespace {

// FIPS 180-4 examples, and a text that spans the padding boundary.
TEST(Digest, Sha256MatchesTheStandardVectorsInEveryForm) {
  struct Case {
    std::string text;
    const char* hex;
  };
  const Case cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // One million "a": many blocks.
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Bytes are hashed as they are, a zero byte included.
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256Hex(c.text), c.hex) << c.text.substr(0, 60);
    Sha256Digest digest{};
    ASSERT_TRUE(sha256Digest(c.text, digest));
    EXPECT_EQ(lowerHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())), c.hex);
    // In pieces of every size a transfer might hand over, 64-byte blocks
    // split anywhere.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{65}, std::size_t{16384}}) {
      Sha256Stream stream;
      for (std::size_t at = 0; at < c.text.size(); at += piece) stream.update(std::string_view(c.text).substr(at, piece));
      EXPECT_EQ(stream.finishHex(), c.hex) << "pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace vesk
