#include "app/core/computer_name_edit.h"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_preferences.h"

namespace vesk {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";   // U+FFFD
const std::string kGrinning = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST(ComputerNameEditTest, CommittedNameIsTrimmedThenCut) {
  struct Case {
    std::string typed;
    std::string kept;
  };
  const Case cases[] = {
      {"  Studio Mac  ", "Studio Mac"},
      {"\n\tStudio Mac\r\n", "Studio Mac"},
      // no-break and ideographic spaces are white space too
      {"\xC2\xA0Studio\xE3\x80\x80", "Studio"},
      // inner spaces stay
      {"Studio  Mac", "Studio  Mac"},
      {"", ""},
      {" \t\n ", ""},
      {std::string(200, 'a'), std::string(150, 'a')},
      {std::string(150, 'a'), std::string(150, 'a')},
      // trimmed first, so leading spaces do not use up the 150 units
      {"   " + std::string(151, 'a'), std::string(150, 'a')},
      // a surrogate pair cut after its first half
      {std::string(149, 'a') + kGrinning, std::string(149, 'a') + kReplacement},
      {std::string(148, 'a') + kGrinning + "b", std::string(148, 'a') + kGrinning},
      // bytes that are not UTF-8
      {"Mac\xFF", "Mac" + kReplacement},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(committedComputerName(c.typed), c.kept) << c.typed;
  }
}

TEST(ComputerNameEditTest, EmptyNameRemovesTheStoredOne) {
  test::MemoryPreferences preferences;
  preferences.values["reportingComputerName"] = "Old Name";
  EXPECT_FALSE(storeComputerName(preferences, ""));
  EXPECT_FALSE(preferences.string(kComputerNamePreference).has_value());
}

TEST(ComputerNameEditTest, NameIsStoredCutTo150Units) {
  struct Case {
    std::string name;
    std::string stored;
  };
  const Case cases[] = {
      {"Studio Mac", "Studio Mac"},
      {std::string(200, 'b'), std::string(150, 'b')},
      {std::string(149, 'b') + kGrinning, std::string(149, 'b') + kReplacement},
  };
  for (const auto& c : cases) {
    test::MemoryPreferences preferences;
    EXPECT_FALSE(storeComputerName(preferences, c.name));
    EXPECT_EQ(preferences.string(kComputerNamePreference), c.stored);
  }
}

}  // namespace
}  // namespace vesk
