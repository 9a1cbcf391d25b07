#include "agent/bundle_info.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>

#include "support/test_support.h"

namespace vesk {
namespace {

using test::TemporaryFolder;
using test::writeFile;

std::string infoPlistXml(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         entries + "</dict>\n</plist>\n";
}

std::string toBinary(const std::string& xml) {
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &data, &length);
  std::string binary(data, length);
  std::free(data);
  plist_free(root);
  return binary;
}

void makeBundle(const std::filesystem::path& bundle, const std::string& infoPlist) {
  writeFile(bundle / "Contents" / "Info.plist", infoPlist);
}

TEST(BundleVersion, ReadsXmlAndBinaryInfoPlists) {
  TemporaryFolder folder;
  const std::string entries =
      "<key>CFBundleShortVersionString</key><string>2024.1</string>\n"
      "<key>CFBundleVersion</key><string>7</string>\n";
  makeBundle(folder / "Xml.app", infoPlistXml(entries));
  makeBundle(folder / "Binary.app", toBinary(infoPlistXml(entries)));

  for (const char* name : {"Xml.app", "Binary.app"}) {
    const auto version = readBundleVersion(folder / name);
    ASSERT_TRUE(version) << name;
    EXPECT_EQ(version->shortVersion, "2024.1");
    EXPECT_EQ(version->build, "7");
  }
}

TEST(BundleVersion, WhatIsNotAVersionedBundle) {
  TemporaryFolder folder;
  // A bundle without CFBundleVersion still has a version.
  makeBundle(folder / "NoBuild.app", infoPlistXml("<key>CFBundleShortVersionString</key><string>6.5</string>\n"));
  EXPECT_EQ(readBundleVersion(folder / "NoBuild.app")->build, std::nullopt);

  // A short version that is not a string is no version.
  makeBundle(folder / "Number.app", infoPlistXml("<key>CFBundleShortVersionString</key><integer>6</integer>\n"));
  makeBundle(folder / "Missing.app", infoPlistXml("<key>CFBundleVersion</key><string>7</string>\n"));
  makeBundle(folder / "Garbage.app", "\xff\xfe not a property list");
  writeFile(folder / "File.app", "a file, not a bundle");
  for (const char* name : {"Number.app", "Missing.app", "Garbage.app", "File.app", "Absent.app"}) {
    EXPECT_FALSE(readBundleVersion(folder / name)) << name;
  }
}

TEST(BundleVersion, FirstCandidateWithAVersionWins) {
  TemporaryFolder folder;
  const auto system = folder / "Applications" / "Daylite.app";
  const auto user = folder / "home" / "Applications" / "Daylite.app";
  makeBundle(user, infoPlistXml("<key>CFBundleShortVersionString</key><string>user</string>\n"));
  const std::filesystem::path candidates[] = {system, user};

  // Only in the user's folder: found there.
  EXPECT_EQ(firstBundleVersion(candidates)->shortVersion, "user");
  // In both: the system-wide one wins.
  makeBundle(system, infoPlistXml("<key>CFBundleShortVersionString</key><string>system</string>\n"));
  EXPECT_EQ(firstBundleVersion(candidates)->shortVersion, "system");
}

}  // namespace
}  // namespace vesk
