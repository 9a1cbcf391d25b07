// The XDG autostart entry the Linux package installs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "common/child_process.h"
#include "common/product_paths.h"
#include "common/text.h"
#include "support/test_support.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

const fs::path kRepository = fs::path(VESK_FIXTURES_DIR).parent_path().parent_path();
const fs::path kEntry = kRepository / "app/autostart" / SystemLocations{}.systemAutostartEntry().filename();

// The keys of the "[Desktop Entry]" group.
std::map<std::string, std::string> desktopEntryKeys(std::string_view text) {
  std::map<std::string, std::string> keys;
  bool inGroup = false;
  for (const auto raw : splitLines(text)) {
    const auto line = trimWhitespace(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (inGroup && equals != std::string_view::npos) {
      keys[std::string(trimWhitespace(line.substr(0, equals)))] = trimWhitespace(line.substr(equals + 1));
    }
  }
  return keys;
}

TEST(AutostartEntryTest, StartsTheInstalledApplicationInEveryDesktop) {
  const auto keys = desktopEntryKeys(test::readFile(kEntry));
  EXPECT_EQ(keys.at("Type"), "Application");
  EXPECT_EQ(keys.at("Name"), "VeskMonitoring");
  EXPECT_EQ(keys.at("Exec"), SystemLocations{}.installedApplicationExecutable().string());
  EXPECT_EQ(keys.at("X-GNOME-Autostart-enabled"), "true");
  // Any of these would keep it from starting in some sessions.
  for (const char* key : {"OnlyShowIn", "NotShowIn", "Hidden"}) EXPECT_EQ(keys.count(key), 0u) << key;
}

TEST(AutostartEntryTest, PassesDesktopFileValidate) {
  const std::string validator = "/usr/bin/desktop-file-validate";
  if (::access(validator.c_str(), X_OK) != 0) GTEST_SKIP() << "desktop-file-utils is not installed";
  ChildOptions options;
  options.mergeStandardError = true;
  auto child = startChild(validator, {kEntry.string()}, options);
  ASSERT_TRUE(child) << child.error().message();
  const std::string output = readToEnd(child->output.get());
  EXPECT_EQ(waitForExit(child->pid), 0) << output;
  // It warns without failing, too.
  EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace vesk
