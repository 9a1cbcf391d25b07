/*
 * Checks the parsing of the command line as a table from argument lists to the parsed flags, or to
 * nothing when the list is refused.
 */
#include "app/headless/program_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace vesk {
namespace {

TEST(ProgramArgumentsTest, KnowsTheHeadlessModeAndItsSingleCycle) {
  struct Case {
    std::vector<std::string_view> arguments;
    // nullopt refuses the whole list, even when one argument in it is known. An empty list is not
    // refused: it gives the default ProgramArguments.
    std::optional<ProgramArguments> parsed;
  };
  const Case cases[] = {
      {{}, ProgramArguments{}},
      {{"--headless"}, ProgramArguments{.headless = true}},
      {{"--headless", "--once"}, ProgramArguments{.headless = true, .once = true}},
      {{"--once", "--headless"}, ProgramArguments{.headless = true, .once = true}},
      // a single cycle only without the tray
      {{"--once"}, std::nullopt},
      {{"--headless", "--verbose"}, std::nullopt},
      {{"headless"}, std::nullopt},
      {{"--headless="}, std::nullopt},
      {{""}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseProgramArguments(c.arguments), c.parsed) << testing::PrintToString(c.arguments);
  }
}

}  // namespace
}  // namespace vesk
