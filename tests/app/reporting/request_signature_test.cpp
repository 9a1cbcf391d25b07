/*
 * Checks the steps that sign a report request, from the helpers up to the finished signature. A
 * secret of 64 hex digits is decoded to a 32-byte key, the body, timestamp and nonce are put into
 * a canonical text, and HMAC-SHA256 of that text under that key is written as hex. The helpers are
 * compared with known values on their own, so a failure in the last test alone points to how they
 * are combined. Failures are compared by kind.
 */
#include "app/reporting/request_signature.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/reporting/hmac_sha256.h"
#include "tests/app/reporting/report_api_test_support.h"

namespace vesk::report_api {
namespace {

using test::failed;
using test::outcomeOf;
using Kind = ReportFailure::Kind;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Takes two digits per byte, so "0a" becomes 10, and drops an odd last digit. The key of case 4
// has 25 bytes, which decodeHexKey would refuse.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

TEST(HexTest, HexStringIsLowerCaseTwoDigitsPerByte) {
  // 0x00 and 0x0f show that leading zeros are kept.
  EXPECT_EQ(hexString(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(hexString({}), "");
}

TEST(HexTest, DecodeHexKeyTakesExactly64LowerCaseDigits) {
  const std::string valid = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const auto key = decodeHexKey(valid);
  ASSERT_TRUE(key);
  // The text counts from 00 to 1f, so byte i must be i; swapped digits or bytes would show here.
  for (std::size_t i = 0; i < key->size(); ++i) EXPECT_EQ((*key)[i], i);
  EXPECT_EQ(hexString(*decodeHexKey(std::string(64, 'f'))), std::string(64, 'f'));

  const std::string refused[] = {
      valid.substr(1),                     // 63 digits
      valid + "0",                         // 65 digits
      valid.substr(0, 63) + "F",           // upper-case letter
      "A" + valid.substr(1),               // upper-case letter first
      valid.substr(0, 63) + "g",           // not hexadecimal
      valid.substr(0, 62) + "\xc3\xa9",    // 64 bytes, but not ASCII
      valid.substr(0, 63) + " ",           // space
      "",                                  // empty
  };
  for (const auto& text : refused) EXPECT_FALSE(decodeHexKey(text)) << text;
}

TEST(RandomHexTest, HexOfTheSourcesBytesOrRandomUnavailable) {
  // The source begins again at zero for each fill, so 4 bytes give 00 01 02 03 whatever was drawn
  // before.
  test::CountingRandom counting({.restartsEachFill = true});
  EXPECT_EQ(*randomHex(4, counting), "00010203");
  EXPECT_EQ(randomHex(16, counting)->size(), 32u);
  counting.fails = true;
  EXPECT_EQ(outcomeOf(randomHex(16, counting)), failed(Kind::randomUnavailable));

  SystemRandom system;
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const auto hex = randomHex(32, system);
    ASSERT_TRUE(hex);
    // 32 bytes make 64 digits, so decodeHexKey checks length and letter case in one go.
    EXPECT_TRUE(decodeHexKey(*hex)) << *hex;
    seen.insert(*hex);
  }
  // Four equal-length draws of 256 bits do not repeat by chance in practice; a smaller set means
  // the source repeats itself.
  EXPECT_EQ(seen.size(), 4u);
}

TEST(HmacTest, HmacSha256MatchesRfc4231Vectors) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> key;
    std::string data;
    const char* mac;
  };
  // SHA-256 works on 64-byte blocks, and HMAC hashes a longer key first; the 131-byte key of case
  // 6 takes that path.
  const Case cases[] = {
      {"case 1", std::vector<std::uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"case 2", bytesOf("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"case 3", std::vector<std::uint8_t>(20, 0xaa), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"case 4", fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"case 6 (key longer than a block)", std::vector<std::uint8_t>(131, 0xaa),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    const auto mac = hmacSha256(c.key, c.data);
    ASSERT_TRUE(mac) << c.name;
    EXPECT_EQ(hexString(*mac), c.mac) << c.name;
  }
}

TEST(SignatureTest, CanonicalTextIsFiveLinesWithoutATrailingLineFeed) {
  // The last line is the SHA-256 of the body "abc", so the signature covers the body without the
  // text containing it.
  EXPECT_EQ(canonicalRequestText("abc", "1714558830", "n0nce"),
            "POST\n/api/v1/reports\n1714558830\nn0nce\n"
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SignatureTest, SignsTheCanonicalTextWithTheDecodedSecret) {
  // Computed independently (Python's hmac and hashlib).
  const auto signed_ = signature("{\"a\":1}", "1714558830", "000102030405060708090a0b0c0d0e0f",
                                 "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // The key is the 32 decoded bytes; using the 64 characters themselves would give another result.
  ASSERT_TRUE(signed_);
  EXPECT_EQ(*signed_, "41ce01d5bd23535e765d74c878ca83fcc56794ef26c9cdb04d1927b925e270d1");

  const std::string badSecrets[] = {
      "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",  // upper case
      std::string(63, 'a'),                                               // too short
      "",                                                                 // empty
  };
  for (const auto& secret : badSecrets) {
    // A malformed secret must end in a failure, never in a signature made with some other key.
    EXPECT_EQ(outcomeOf(signature("abc", "1", "n", secret)), failed(Kind::invalidConfiguration)) << secret;
  }
}

}  // namespace
}  // namespace vesk::report_api
