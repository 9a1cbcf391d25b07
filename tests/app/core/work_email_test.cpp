/*
 * Feeds typed text to validWorkEmail and compares the result: the trimmed address when it is
 * acceptable, no value when it is not. One table covers trimming, the shape of the address, white
 * space inside it and the length limit.
 */
#include "app/core/work_email.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk {
namespace {

// A valid address of `bytes` UTF-8 bytes: a long local part at example.com.
std::string addressOfBytes(std::size_t bytes) { return std::string(bytes - 12, 'a') + "@example.com"; }

// addressOfBytes subtracts the 12 bytes of "@example.com", so 254 gives 242 letters before the @.
// A size below 12 would wrap around.
TEST(WorkEmail, Validation) {
  struct Case {
    std::string typed;
    // No value means the address is refused; otherwise this is the exact text expected back,
    // without the outer white space.
    std::optional<std::string> sent;
    const char* why;
  };
  const Case cases[] = {
      {"ada@example.com", "ada@example.com", "a plain address"},
      {"  ada@example.com \n", "ada@example.com", "spaces and newlines around it are trimmed"},
      {"\u00a0\u3000ada@example.com\u2003", "ada@example.com", "Unicode white space around it is trimmed too"},
      {"jürgen@bücher.example", "jürgen@bücher.example", "non-ASCII letters are fine"},
      {"ada@sub@example.com", std::nullopt, "two @ signs"},
      {"ada.example.com", std::nullopt, "no @ at all"},
      {"@example.com", std::nullopt, "an empty local part"},
      {"ada@localhost", std::nullopt, "a domain without a dot"},
      {"ada@", std::nullopt, "an empty domain"},
      {"ada lovelace@example.com", std::nullopt, "a space inside"},
      {"ada@exa\tmple.com", std::nullopt, "a tab inside"},
      {"ada\u00a0l@example.com", std::nullopt, "a no-break space inside"},
      {"ada\u2028@example.com", std::nullopt, "a line separator inside"},
      {"", std::nullopt, "nothing typed"},
      {"   ", std::nullopt, "only spaces"},
      {addressOfBytes(254), addressOfBytes(254), "254 bytes is the limit"},
      {addressOfBytes(255), std::nullopt, "255 bytes is one too many"},
      {" " + addressOfBytes(254) + " ", addressOfBytes(254), "the limit counts the trimmed address"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validWorkEmail(c.typed), c.sent) << c.why;
  }
}

}  // namespace
}  // namespace vesk
