#include "common/computer_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk {
namespace {

class ChosenNames : public ComputerNameSource {
 public:
  ChosenNames(std::optional<std::string> userVisible, std::optional<std::string> host)
      : userVisible_(std::move(userVisible)), host_(std::move(host)) {}
  std::optional<std::string> userVisibleName() override { return userVisible_; }
  std::optional<std::string> hostName() override { return host_; }

 private:
  std::optional<std::string> userVisible_;
  std::optional<std::string> host_;
};

TEST(EnrollmentComputerName, PreferredThenSystemThenHost) {
  struct Case {
    std::optional<std::string> preferred;
    std::optional<std::string> userVisible;
    std::optional<std::string> host;
    std::string want;
    const char* why;
  };
  const std::string longName(200, 'x');
  const Case cases[] = {
      {"Studio", "System", "host", "Studio", "the preferred name wins"},
      {"", "System", "host", "", "an empty preferred name is still the caller's choice"},
      {std::nullopt, "System", "host", "System", "the system's name next"},
      {std::nullopt, "", "host", "host", "an empty system name falls to the host name"},
      {std::nullopt, std::nullopt, "host", "host", "no system name"},
      {std::nullopt, std::nullopt, std::nullopt, "", "no name at all"},
      {longName, std::nullopt, std::nullopt, std::string(150, 'x'), "cut to 150 UTF-16 units"},
      {std::nullopt, longName, std::nullopt, std::string(150, 'x'), "the system's name is cut too"},
  };
  for (const Case& c : cases) {
    ChosenNames names(c.userVisible, c.host);
    EXPECT_EQ(enrollmentComputerName(c.preferred, names), c.want) << c.why;
  }
}

}  // namespace
}  // namespace vesk
