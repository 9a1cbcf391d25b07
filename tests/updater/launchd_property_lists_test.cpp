// The launchd jobs the product's package installs.
#include <gtest/gtest.h>

#include "common/property_list.h"
#include "support/test_support.h"

namespace vesk {
namespace {

const std::filesystem::path kRepository = std::filesystem::path(VESK_FIXTURES_DIR).parent_path().parent_path();

std::optional<std::string> firstProgramArgument(plist_t job) {
  plist_t arguments = plist_dict_get_item(job, "ProgramArguments");
  if (arguments == nullptr || plist_get_node_type(arguments) != PLIST_ARRAY || plist_array_get_size(arguments) != 1) {
    return std::nullopt;
  }
  plist_t first = plist_array_get_item(arguments, 0);
  if (plist_get_node_type(first) != PLIST_STRING) return std::nullopt;
  char* text = nullptr;
  plist_get_string_val(first, &text);
  std::string value(text);
  std::free(text);
  return value;
}

TEST(LaunchdPropertyLists, JobsNameTheirLabelAndProgram) {
  struct Case {
    const char* file;
    const char* label;
    const char* program;
  };
  const Case cases[] = {
      {"updater/launchd/kelmora.monitoring.updater.plist", "kelmora.monitoring.updater",
       "/Library/Application Support/VeskMonitoring/Updater/VeskMonitoringUpdater"},
      {"app/launchd/kelmora.monitoring.menu-bar.plist", "kelmora.monitoring.menu-bar",
       "/Applications/VeskMonitoring.app/Contents/MacOS/VeskMonitoring"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto job = parsePropertyListDictionary(test::readFile(kRepository / c.file), 1 << 20);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(stringMember(job.get(), "Label"), c.label);
    EXPECT_EQ(firstProgramArgument(job.get()), c.program);
  }
}

}  // namespace
}  // namespace vesk
