/*
 * Checks the two links the application can open: websiteUrl accepts or refuses a configured
 * address, and supportMailUrl builds a mailto link from a configured mailbox.
 */
#include "app/core/support_links.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The scheme may be in capitals, but a host is required, a port must be numeric and each percent
// sign needs two hex digits, so %2 and %zz are refused.
TEST(SupportLinksTest, WebsiteOpensOnlyAsAnHttpsUrl) {
  struct Case {
    std::string_view setting;
    bool opens;
  };
  const Case cases[] = {
      {"https://www.example.com/", true},
      {"https://www.example.com", true},
      {"HTTPS://www.example.com/help?topic=mac#top", true},
      {"https://www.example.com:8443/a%20b", true},
      {"https://[2001:db8::1]/", true},
      {"http://www.example.com/", false},
      {"www.example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://www.example.com:port/", false},
      {"https://www.example.com/a b", false},
      {"https://www.example.com/%zz", false},
      {"https://www.example.com/%2", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto url = websiteUrl(c.setting);
    EXPECT_EQ(url.has_value(), c.opens) << c.setting;
    // An accepted setting comes back unchanged, with no added slash or lowered scheme.
    if (url) {
      EXPECT_EQ(*url, c.setting);
    }
  }
}

// A raw question mark in the address would begin the query early, so it becomes %3F, while the @
// stays.
TEST(SupportLinksTest, SupportMailCarriesTheAddressAndAnEncodedSubject) {
  struct Case {
    std::string_view address;
    std::string_view want;
  };
  const Case cases[] = {
      {"support@example.com", "mailto:support@example.com?subject=VeskMonitoring%20Support"},
      {"help desk@example.com", "mailto:help%20desk@example.com?subject=VeskMonitoring%20Support"},
      {"a?b#c@example.com", "mailto:a%3Fb%23c@example.com?subject=VeskMonitoring%20Support"},
  };
  for (const auto& c : cases) EXPECT_EQ(supportMailUrl(c.address), c.want) << c.address;
}

}  // namespace
}  // namespace vesk
