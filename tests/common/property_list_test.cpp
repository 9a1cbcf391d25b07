#include "common/property_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/property_list_bounds.h"
#include "support/test_support.h"

namespace vesk {
namespace {

using test::TemporaryFolder;
using test::writeFile;

constexpr PropertyListBounds kSmall{.maxDepth = 4, .maxObjects = 20};

std::string bigEndian(std::uint64_t value, int width) {
  std::string bytes;
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(value >> shift));
  return bytes;
}

// A binary property list of the given encoded objects, object 0 at the top;
// offsets and references are 4 bytes wide.
std::string binaryPlist(const std::vector<std::string>& objects) {
  std::string bytes = "bplist00";
  std::string table;
  for (const auto& object : objects) {
    table += bigEndian(bytes.size(), 4);
    bytes += object;
  }
  const std::size_t tableAt = bytes.size();
  bytes += table;
  bytes += std::string(6, '\0') + bigEndian(4, 1) + bigEndian(4, 1) + bigEndian(objects.size(), 8) +
           bigEndian(0, 8) + bigEndian(tableAt, 8);
  return bytes;
}

std::string arrayOf(const std::vector<std::uint32_t>& references) {
  std::string object(1, static_cast<char>(0xA0 | references.size()));
  for (const auto reference : references) object += bigEndian(reference, 4);
  return object;
}

// {"a": [[[...]]]}: a dictionary holding `depth` nested arrays.
std::string nestedBinary(std::uint32_t depth) {
  std::vector<std::string> objects = {"\xD1" + bigEndian(1, 4) + bigEndian(2, 4), "\x51" "a"};
  for (std::uint32_t i = 0; i < depth; ++i) {
    objects.push_back(i + 1 < depth ? arrayOf({i + 3}) : arrayOf({}));
  }
  return binaryPlist(objects);
}

// {"a": x0} where each xi holds `width` references to xi+1: few objects,
// a tree that grows as width^levels.
std::string sharedBinary(std::uint32_t levels, std::uint32_t width) {
  std::vector<std::string> objects = {"\xD1" + bigEndian(1, 4) + bigEndian(2, 4), "\x51" "a"};
  for (std::uint32_t i = 0; i < levels; ++i) {
    objects.push_back(i + 1 < levels ? arrayOf(std::vector<std::uint32_t>(width, i + 3)) : arrayOf({}));
  }
  return binaryPlist(objects);
}

std::string nestedXml(std::size_t depth) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict><key>a</key>";
  for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
  xml += "<true/>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</dict></plist>\n";
}

TEST(PropertyListBounds, WalksBothFormatsWithoutRecursion) {
  struct Case {
    const char* why;
    std::string bytes;
    bool within;
  };
  const Case cases[] = {
      // Binary: depth counts containers, the top dictionary being 1.
      {"binary at the depth limit", nestedBinary(3), true},
      {"binary one level deeper", nestedBinary(4), false},
      {"binary shared objects within the count", sharedBinary(2, 5), true},
      {"binary shared objects growing past the count", sharedBinary(3, 5), false},
      {"binary reference past the objects", binaryPlist({arrayOf({7})}), false},
      {"binary object referring to itself", binaryPlist({arrayOf({0})}), false},
      {"binary cut short", nestedBinary(2).substr(0, 30), false},
      // XML: every element counts, <plist> and the leaves too.
      {"xml at the depth limit", nestedXml(2), true},
      {"xml one level deeper", nestedXml(3), false},
      {"xml with comments and CDATA holding tags",
       "<plist><!-- <array><array><array> --><string><![CDATA[<array><array><array>]]></string></plist>", true},
      {"xml with an attribute holding >", "<plist version=\"1>0\"><true/></plist>", true},
      {"xml with an internal subset", "<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><true/></plist>", false},
      {"xml unterminated tag", "<plist><dict", false},
      {"not xml at all", "{\"a\": 1}", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(withinPropertyListBounds(c.bytes, kSmall), c.within) << c.why;
}

TEST(PropertyList, ImplausiblyNestedListsAreRefusedBeforeParsing) {
  // 100,000 levels overflow the stack of a recursive parser.
  constexpr std::uint32_t kDepth = 100'000;
  EXPECT_FALSE(parsePropertyListDictionary(nestedBinary(kDepth), 4 << 20));
  EXPECT_FALSE(parsePropertyListDictionary(nestedXml(kDepth), 4 << 20));
  // 20 levels of doubling would make a million copies.
  EXPECT_FALSE(parsePropertyListDictionary(sharedBinary(20, 2), 4 << 20));
  // Real lists are far inside the bounds.
  EXPECT_TRUE(parsePropertyListDictionary(nestedBinary(8), 4 << 20));
  EXPECT_TRUE(parsePropertyListDictionary(nestedXml(8), 4 << 20));
}

TEST(PropertyList, InfoPlistIsJudgedOnTheOpenedFile) {
  TemporaryFolder folder;
  const std::string good = nestedXml(1);
  writeFile(folder / "Target.plist", good);
  const auto infoPlist = [&](const char* bundle) { return folder / bundle / "Contents" / "Info.plist"; };
  writeFile(infoPlist("Regular.app"), good);
  std::filesystem::create_directories(infoPlist("Link.app").parent_path());
  std::filesystem::create_symlink(folder / "Target.plist", infoPlist("Link.app"));
  std::filesystem::create_directories(infoPlist("Zero.app").parent_path());
  std::filesystem::create_symlink("/dev/zero", infoPlist("Zero.app"));
  std::filesystem::create_directories(infoPlist("Fifo.app").parent_path());
  ASSERT_EQ(::mkfifo(infoPlist("Fifo.app").c_str(), 0600), 0);

  EXPECT_TRUE(readBundleInfoPlist(folder / "Regular.app"));
  // A link, an endless device and a FIFO nobody writes: refused at once.
  for (const char* bundle : {"Link.app", "Zero.app", "Fifo.app"}) EXPECT_FALSE(readBundleInfoPlist(folder / bundle)) << bundle;
}

using namespace std::string_literals;

// An XML dictionary, and a binary one whose UTF-16 string holds a NUL:
// {"CFBundleVersion": "1\u00002\u00e9"}.
const std::string kXml =
    R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
    R"(<key>CFBundleShortVersionString</key><string>1.4.0</string><key>CFBundleIdentifier</key><integer>7</integer>)"
    R"(</dict></plist>)";
const std::string kBinaryWithNul =
    "bplist00\xd1\x01\x02\x5f\x10\x0f" "CFBundleVersion" "\x64\x00\x31\x00\x00\x00\x32\x00\xe9"
    "\x08\x0b\x1d\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x26"s;

TEST(PropertyList, StringMembersAreReadWholeFromEitherEncoding) {
  struct Case {
    const std::string* bytes;
    const char* key;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {&kXml, "CFBundleShortVersionString", "1.4.0"},
      {&kXml, "CFBundleIdentifier", std::nullopt},  // not a string
      {&kXml, "CFBundleVersion", std::nullopt},     // missing
      {&kBinaryWithNul, "CFBundleVersion", "1\0002\xc3\xa9"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto dictionary = parsePropertyListDictionary(*c.bytes, 4096);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(stringMember(dictionary.get(), c.key), c.expected);
  }
}

TEST(PropertyList, RefusesWhatIsNotADictionaryWithinTheLimit) {
  EXPECT_FALSE(parsePropertyListDictionary("", 4096));
  EXPECT_FALSE(parsePropertyListDictionary("not a property list", 4096));
  EXPECT_FALSE(parsePropertyListDictionary(R"(<plist version="1.0"><string>x</string></plist>)", 4096));
  EXPECT_FALSE(parsePropertyListDictionary(kXml, kXml.size() - 1));
}

}  // namespace
}  // namespace vesk
