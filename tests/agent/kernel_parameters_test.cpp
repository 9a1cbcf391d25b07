#include "agent/kernel_parameters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk {
namespace {

// Hands out one fixed raw value; other names fail like a missing parameter.
class FakeKernelParameters final : public KernelParameters {
 public:
  FakeKernelParameters(std::string name, std::string raw) : name_(std::move(name)), raw_(std::move(raw)) {}
  std::optional<std::string> rawValue(std::string_view name) const override {
    if (name != name_) return std::nullopt;
    return raw_;
  }

 private:
  std::string name_;
  std::string raw_;
};

TEST(SysctlString, DecodesTheStringValue) {
  using namespace std::string_literals;
  struct Case {
    std::string raw;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"MacBookPro18,3\0"s, "MacBookPro18,3"},            // the usual value with its zero
      {"Apple M1 Pro"s, "Apple M1 Pro"},                  // no terminating zero at all
      {""s, std::nullopt},                                // size 0
      {"\0"s, std::nullopt},                              // size 1: an empty string
      {"x"s, std::nullopt},                               // size 1 even without a zero
      {"23E224\0garbage\0"s, "23E224"},                   // bytes after the first zero ignored
      {"\0hidden"s, std::nullopt},                        // nothing before the first zero
      {"  Darwin Kernel \n\t\0"s, "Darwin Kernel"},       // trimmed at both ends
      {" \t\r\n \0"s, std::nullopt},                      // only white space
      {"caf\xc3\xa9 \xff!\0"s, "caf\xc3\xa9 \xef\xbf\xbd!"}, // invalid byte replaced, valid kept
  };
  for (const auto& c : cases) {
    const FakeKernelParameters kernel("hw.model", c.raw);
    EXPECT_EQ(sysctlString(kernel, "hw.model"), c.expected) << '"' << c.raw << '"';
  }
}

TEST(SysctlString, MissingParameterGivesNothing) {
  const FakeKernelParameters kernel("hw.model", "Mac14,2");
  EXPECT_EQ(sysctlString(kernel, "kern.osversion"), std::nullopt);
}

}  // namespace
}  // namespace vesk
