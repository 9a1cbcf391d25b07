#include <plist/plist.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "updater/package_verification.h"

namespace vesk {
namespace {

// Info.plist bytes in XML or binary form.
std::string infoPlist(const char* identifier, const char* version, bool binary) {
  plist_t dictionary = plist_new_dict();
  if (identifier) plist_dict_set_item(dictionary, "CFBundleIdentifier", plist_new_string(identifier));
  if (version) plist_dict_set_item(dictionary, "CFBundleShortVersionString", plist_new_string(version));
  char* bytes = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(dictionary, &bytes, &length);
  } else {
    plist_to_xml(dictionary, &bytes, &length);
  }
  std::string result(bytes, length);
  std::free(bytes);
  plist_free(dictionary);
  return result;
}

TEST(InstalledVersion, OnlyThisProductsBundleWithAParsableVersionCounts) {
  struct Case {
    const char* name;
    std::optional<std::string> plist;  // absent: no Info.plist at all
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"XML form", infoPlist("kelmora.monitoring", "1.4.0", false), "1.4.0"},
      {"binary form", infoPlist("kelmora.monitoring", "2026.2.1", true), "26.2.1"},
      {"another bundle identifier", infoPlist("kelmora.other", "1.4.0", false), std::nullopt},
      {"no identifier", infoPlist(nullptr, "1.4.0", false), std::nullopt},
      {"no version", infoPlist("kelmora.monitoring", nullptr, false), std::nullopt},
      {"a two-part version", infoPlist("kelmora.monitoring", "1.4", false), std::nullopt},
      {"not a property list", std::string("{\"CFBundleIdentifier\":\"kelmora.monitoring\"}"), std::nullopt},
      {"no Info.plist", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryFolder folder;
    const auto bundle = folder / "VeskMonitoring.app";
    std::filesystem::create_directories(bundle / "Contents");
    if (c.plist) test::writeFile(bundle / "Contents/Info.plist", *c.plist);
    const auto version = PackageVerifier::installedVersion(bundle);
    EXPECT_EQ(version ? std::optional(version->description()) : std::nullopt, c.version);
  }
}

}  // namespace
}  // namespace vesk
