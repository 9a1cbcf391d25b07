#include "updater/package_rules.h"

#include <string>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const SignerIdentity kSigner{"A1B2C3D4E5", "Example Maker Ltd"};

TEST(PackageRules, AssessmentNeedsTheNotarisedSourceLineExactly) {
  struct Case {
    const char* output;
    bool accepted;
  };
  const Case cases[] = {
      {"p.pkg: accepted\nsource=Notarized Developer ID\norigin=Developer ID Installer: X (Y)\n", true},
      {"\n\nsource=Notarized Developer ID", true},                // empty lines dropped, no final feed needed
      {"p.pkg: accepted\nsource=Developer ID\n", false},          // signed, not notarised
      {"source=Notarized Developer ID  \n", false},               // never trimmed
      {"source=Notarized Developer ID\r\n", false},               // only line feeds split
      {"SOURCE=notarized developer id\n", false},                 // case-sensitive
      {"p.pkg: rejected\nsource=Notarized Developer ID Extra\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(assessmentAccepted(c.output), c.accepted) << c.output;
}

TEST(PackageRules, SignatureNeedsTheMakersCertificateLineTrimmedOfSpacesAndTabs) {
  struct Case {
    const char* output;
    bool accepted;
  };
  const Case cases[] = {
      {"Package \"p.pkg\":\n   Status: signed\n   Certificate Chain:\n    1. Developer ID Installer: Example Maker Ltd "
       "(A1B2C3D4E5)\n    2. Developer ID Certification Authority\n",
       true},
      {"\t1. Developer ID Installer: Example Maker Ltd (A1B2C3D4E5)\t ", true},
      {"    1. Developer ID Installer: Someone Else (ZZZZZZZZZZ)\n", false},  // another team
      {"   Status: signed by a certificate trusted by macOS (ad hoc)\n", false},
      {"1. Developer ID Installer: Example Maker Ltd (A1B2C3D4E5)\r\n", false},  // CR is not trimmed
      {"    2. Developer ID Installer: Example Maker Ltd (A1B2C3D4E5)\n", false},
      {"\n\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(signatureAccepted(c.output, kSigner), c.accepted) << c.output;
}

TEST(PackageRules, RequirementAndCertificateLineNameTheMaker) {
  EXPECT_EQ(expectedCertificateLine(kSigner), "1. Developer ID Installer: Example Maker Ltd (A1B2C3D4E5)");
  EXPECT_EQ(applicationRequirement(kSigner),
            "anchor apple generic and identifier \"kelmora.monitoring\" and certificate leaf[subject.OU] = "
            "\"A1B2C3D4E5\"");
}

TEST(PackageRules, PackageInfoMustNameThePackageAndTheExactVersion) {
  const auto v140 = *UpdateVersion::parse("1.4.0");
  const auto v2026 = *UpdateVersion::parse("2026.1.0");
  struct Case {
    const char* xml;
    const UpdateVersion& version;
    bool matches;
  };
  const Case cases[] = {
      {R"(<pkg-info identifier="kelmora.monitoring.pkg" version="1.4.0" auth="root"/>)", v140, true},
      {R"(<pkg-info identifier="kelmora.monitoring.pkg" version="1.4"/>)", v140, false},
      {R"(<pkg-info identifier="kelmora.monitoring.pkg" version="26.1.0"/>)", v2026, true},
      {R"(<pkg-info identifier="kelmora.monitoring.pkg" version="2026.1.0"/>)", v2026, false},
      {R"(<pkg-info identifier="other.pkg" version="1.4.0"/>)", v140, false},
      {R"(<pkg-info version="1.4.0"/>)", v140, false},
      {R"(<pkg-info identifier="kelmora.monitoring.pkg"/>)", v140, false},
      {R"(<package-info identifier="kelmora.monitoring.pkg" version="1.4.0"/>)", v140, false},
  };
  for (const auto& c : cases) EXPECT_EQ(packageInfoMatches(c.xml, c.version), c.matches) << c.xml;
}

TEST(PackageRules, DistributionMustReferToExactlyTheOneComponent) {
  struct Case {
    const char* xml;
    bool matches;
  };
  const Case cases[] = {
      {R"(<installer-gui-script><pkg-ref id="kelmora.monitoring.pkg"/>
          <pkg-ref id="kelmora.monitoring.pkg" version="1.4.0">
            #VeskMonitoring-component.pkg
          </pkg-ref></installer-gui-script>)",
       true},
      // Only direct children of the root count.
      {R"(<s><pkg-ref id="kelmora.monitoring.pkg">#VeskMonitoring-component.pkg</pkg-ref>
          <choices><pkg-ref id="other"/></choices></s>)",
       true},
      {R"(<s><pkg-ref id="kelmora.monitoring.pkg">#VeskMonitoring-component.pkg</pkg-ref>
          <pkg-ref id="other.pkg"/></s>)",
       false},
      {R"(<s><pkg-ref id="kelmora.monitoring.pkg">#VeskMonitoring-component.pkg</pkg-ref>
          <pkg-ref id="kelmora.monitoring.pkg">#Other.pkg</pkg-ref></s>)",
       false},
      {R"(<s><pkg-ref>#VeskMonitoring-component.pkg</pkg-ref></s>)", false},  // no id
      {R"(<s><pkg-ref id="kelmora.monitoring.pkg"/></s>)", false},           // no text at all
      {R"(<s><title>none</title></s>)", false},                              // no pkg-ref
      // The text of nested nodes counts, as a DOM's textContent does.
      {R"(<s><pkg-ref id="kelmora.monitoring.pkg">#VeskMonitoring-<b>component.pkg</b></pkg-ref></s>)", true},
      // Text before, between and after nested elements, in document order.
      {R"(<s><pkg-ref id="kelmora.monitoring.pkg">#Vesk<b>Monitoring<i>-</i></b><![CDATA[component]]><c/>.pkg</pkg-ref></s>)",
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(distributionMatches(c.xml), c.matches) << c.xml;
}

TEST(PackageRules, DeeplyNestedReferenceTextIsCollectedWithoutRecursion) {
  // 100,000 nested elements would overflow the stack of a recursive walk.
  constexpr int kDepth = 100'000;
  std::string xml = R"(<s><pkg-ref id="kelmora.monitoring.pkg">#VeskMonitoring-)";
  for (int i = 0; i < kDepth; ++i) xml += "<b>";
  xml += "component.pkg";
  for (int i = 0; i < kDepth; ++i) xml += "</b>";
  xml += "</pkg-ref></s>";
  EXPECT_TRUE(distributionMatches(xml));
}

TEST(PackageRules, XmlWithEntitiesIsNeverExpandedFromOutside) {
  // An external entity must not pull a file's text into the reference.
  const char* external = R"(<?xml version="1.0"?>
<!DOCTYPE s [<!ENTITY ref SYSTEM "file:///etc/hostname">]>
<s><pkg-ref id="kelmora.monitoring.pkg">&ref;</pkg-ref></s>)";
  EXPECT_FALSE(distributionMatches(external));
  EXPECT_EQ(xmlParseError("<s><unclosed></s>").has_value(), true);
  EXPECT_EQ(xmlParseError("").has_value(), true);
  EXPECT_EQ(xmlParseError("<s/>"), std::nullopt);
}

}  // namespace
}  // namespace vesk
