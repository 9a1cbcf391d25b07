/*
 * Routes https, http and mailto URLs to a recording object instead of the desktop, then compares
 * what the link functions tried to open.
 */
#include "app/shell/desktop_links.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QUrl>

#include <string>
#include <vector>

#include "app/shell/shell_test_application.h"
#include "app/shell/url_catcher.h"

namespace vesk {

namespace {

class DesktopLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // http is caught as well, so a plain http link opened by mistake is recorded rather than sent
    // to a real browser.
    for (const char* scheme : {"https", "http", "mailto"}) QDesktopServices::setUrlHandler(scheme, &catcher_, "open");
  }
  void TearDown() override {
    // The handlers point at catcher_, which dies with the fixture.
    for (const char* scheme : {"https", "http", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
  }

  UrlCatcher catcher_;
};

TEST_F(DesktopLinksTest, WebsiteOpensOnlyAsAnHttpsUrl) {
  struct Case {
    const char* website;
    std::vector<std::string> opened;
  };
  const Case cases[] = {
      {"https://www.example.com/help?topic=mac#top", {"https://www.example.com/help?topic=mac#top"}},
      {"https://www.example.com/a%20b", {"https://www.example.com/a%20b"}},
      {"http://www.example.com/", {}},
      {"https://www.example.com/a b", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    catcher_.opened.clear();
    // The result is true exactly when a URL was opened; a raw space is refused, "%20" passes
    // unchanged.
    EXPECT_EQ(openWebsite(c.website), !c.opened.empty()) << c.website;
    EXPECT_EQ(catcher_.opened, c.opened) << c.website;
  }
}

TEST_F(DesktopLinksTest, SupportOpensAMailWithTheSubject) {
  EXPECT_TRUE(contactSupport("help desk@example.com"));
  EXPECT_EQ(catcher_.opened,
            std::vector<std::string>{"mailto:help%20desk@example.com?subject=VeskMonitoring%20Support"});
}

}  // namespace
}  // namespace vesk
