/*
 * Decides from text alone whether tool output and package documents describe the expected product.
 * It runs no tools and reads no files: PackageVerifier passes in the output of pkgutil and spctl
 * and the XML it has read, and gets back a yes or no. Output is split into lines that must match
 * whole, and XML goes through one set of parser options.
 */
#include "updater/package_rules.h"

#include <pugixml.hpp>

#include "common/text.h"

namespace vesk {
namespace {

// DOCTYPE declarations are skipped, entities beyond the five predefined
// ones stay unexpanded: nothing outside the document is ever read.
constexpr unsigned kXmlOptions = pugi::parse_default & ~pugi::parse_doctype;

std::optional<pugi::xml_document> parsed(std::string_view xml) {
  // Built in place because an xml_document cannot be copied. load_buffer works on its own copy, so
  // `xml` need not outlive the result.
  std::optional<pugi::xml_document> document(std::in_place);
  if (!document->load_buffer(xml.data(), xml.size(), kXmlOptions)) return std::nullopt;
  return document;
}

// The concatenated text of every descendant text node, as a DOM's textContent.
// Walked through sibling and parent links rather than recursion, so a
// deeply nested document cannot exhaust the stack.
void appendTextContent(const pugi::xml_node& top, std::string& text) {
  pugi::xml_node node = top.first_child();
  // For a node holding "x", an element with "y" inside, then "z", the walk takes "x", steps down
  // for "y", climbs back to the element, moves on to "z" and climbs to `top`, giving "xyz".
  while (node && node != top) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      text += node.value();
    } else if (node.type() == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != top && !node.next_sibling()) node = node.parent();
    if (node != top) node = node.next_sibling();
  }
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// The leading "1." ties the name to the first certificate pkgutil lists, so the same name further
// down the chain does not match.
std::string expectedCertificateLine(const SignerIdentity& signer) {
  return "1. Developer ID Installer: " + signer.installerSignerName + " (" + signer.teamIdentifier + ")";
}

std::string applicationRequirement(const SignerIdentity& signer) {
  return "anchor apple generic and identifier \"" + std::string(kApplicationBundleIdentifier) +
         "\" and certificate leaf[subject.OU] = \"" + signer.teamIdentifier + "\"";
}

// The views point into `output`, which must outlive them. "a\n\nb" gives "a" and "b".
std::vector<std::string_view> nonEmptyLines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const auto end = output.find('\n');
    const auto line = output.substr(0, end);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return lines;
}

bool assessmentAccepted(std::string_view spctlOutput) {
  for (const auto line : nonEmptyLines(spctlOutput)) {
    // No trimming here: a trailing space or carriage return makes the line differ.
    if (line == kNotarizedSource) return true;
  }
  return false;
}

bool signatureAccepted(std::string_view pkgutilOutput, const SignerIdentity& signer) {
  const std::string expected = expectedCertificateLine(signer);
  for (const auto line : nonEmptyLines(pkgutilOutput)) {
    if (trimSpacesAndTabs(line) == expected) return true;
  }
  return false;
}

bool packageInfoMatches(std::string_view packageInfoXml, const UpdateVersion& version) {
  const auto document = parsed(packageInfoXml);
  if (!document) return false;
  const auto root = document->document_element();
  if (std::string_view(root.name()) != "pkg-info") return false;
  const auto identifier = root.attribute("identifier");
  const auto versionAttribute = root.attribute("version");
  // A missing attribute fails the match. Versions are compared as text, so another spelling of the
  // same number is refused.
  return identifier && versionAttribute && std::string_view(identifier.value()) == kPackageIdentifier &&
         versionAttribute.value() == version.description();
}

bool distributionMatches(std::string_view distributionXml) {
  const auto document = parsed(distributionXml);
  if (!document) return false;
  bool any = false;
  std::vector<std::string> texts;
  for (const auto& reference : document->document_element().children("pkg-ref")) {
    any = true;
    const auto id = reference.attribute("id");
    if (!id || std::string_view(id.value()) != kPackageIdentifier) return false;
    std::string text;
    appendTextContent(reference, text);
    const auto trimmed = trimWhitespace(text);
    if (!trimmed.empty()) texts.emplace_back(trimmed);
  }
  // Two references, one empty and one reading "#VeskMonitoring-component.pkg", pass. Two with text
  // fail, as does a document without references, where `any` is still false.
  return any && texts.size() == 1 && texts.front() == kComponentReference;
}

std::optional<std::string> xmlParseError(std::string_view xml) {
  pugi::xml_document document;
  // Same options as parsed(), so a text accepted here also loads in the two matchers.
  const auto result = document.load_buffer(xml.data(), xml.size(), kXmlOptions);
  if (result) return std::nullopt;
  return std::string(result.description()) + " at offset " + std::to_string(result.offset);
}

}  // namespace vesk
