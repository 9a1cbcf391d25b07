#include "common/property_list_bounds.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vesk {
namespace {

// A big-endian unsigned number of `width` (1 to 8) bytes at `at`.
std::optional<std::uint64_t> bigEndian(std::string_view bytes, std::uint64_t at, std::uint64_t width) {
  if (width < 1 || width > 8 || at > bytes.size() || bytes.size() - at < width) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The binary format: a header, the objects, a table of their offsets and a
// 32-byte trailer saying how wide offsets and references are, how many
// objects there are, which is the top one and where the table starts.
bool binaryWithinBounds(std::string_view bytes, PropertyListBounds bounds) {
  constexpr std::uint64_t kHeader = 8, kTrailer = 32;
  if (bytes.size() < kHeader + kTrailer) return false;
  const std::uint64_t trailer = bytes.size() - kTrailer;
  const auto offsetWidth = bigEndian(bytes, trailer + 6, 1);
  const auto referenceWidth = bigEndian(bytes, trailer + 7, 1);
  const auto objectCount = bigEndian(bytes, trailer + 8, 8);
  const auto top = bigEndian(bytes, trailer + 16, 8);
  const auto table = bigEndian(bytes, trailer + 24, 8);
  if (!offsetWidth || !referenceWidth || !objectCount || !top || !table) return false;
  if (*offsetWidth < 1 || *offsetWidth > 8 || *referenceWidth < 1 || *referenceWidth > 8) return false;
  if (*top >= *objectCount || *table < kHeader || *table > trailer) return false;
  if (*objectCount > (trailer - *table) / *offsetWidth) return false;

  const auto objectOffset = [&](std::uint64_t index) -> std::optional<std::uint64_t> {
    const auto offset = bigEndian(bytes, *table + index * *offsetWidth, *offsetWidth);
    if (!offset || *offset < kHeader || *offset >= *table) return std::nullopt;
    return offset;
  };

  std::vector<std::pair<std::uint64_t, std::size_t>> pending{{*top, 1}};  // object, depth
  std::size_t objects = 1;
  while (!pending.empty()) {
    const auto [index, depth] = pending.back();
    pending.pop_back();
    const auto offset = objectOffset(index);
    if (!offset) return false;
    const auto marker = static_cast<unsigned char>(bytes[*offset]);
    const unsigned type = marker >> 4;
    // Arrays (0xA), sets (0xC) and dictionaries (0xD) hold references.
    if (type != 0xA && type != 0xC && type != 0xD) continue;
    if (depth > bounds.maxDepth) return false;
    std::uint64_t count = marker & 0xF;
    std::uint64_t references = *offset + 1;
    if (count == 0xF) {
      // A longer count follows as an integer object: 0x1n and 2^n bytes.
      const auto intMarker = bigEndian(bytes, references, 1);
      if (!intMarker || (*intMarker >> 4) != 0x1 || (*intMarker & 0xF) > 3) return false;
      const std::uint64_t width = std::uint64_t{1} << (*intMarker & 0xF);
      const auto longCount = bigEndian(bytes, references + 1, width);
      if (!longCount) return false;
      count = *longCount;
      references += 1 + width;
    }
    if (type == 0xD) {
      if (count > bounds.maxObjects) return false;
      count *= 2;  // the keys, then the values
    }
    if (count > bounds.maxObjects - objects) return false;
    objects += static_cast<std::size_t>(count);
    if (references > *table || count > (*table - references) / *referenceWidth) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto child = bigEndian(bytes, references + i * *referenceWidth, *referenceWidth);
      if (!child || *child >= *objectCount) return false;
      pending.emplace_back(*child, depth + 1);
    }
  }
  return true;
}

// The XML format: every element is one object, or a key; depth follows the
// open elements.
bool xmlWithinBounds(std::string_view text, PropertyListBounds bounds) {
  std::size_t at = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  if (at >= text.size() || text[at] != '<') return false;

  const auto skipPast = [&](std::string_view end) {
    const auto found = text.find(end, at);
    if (found == std::string_view::npos) return false;
    at = found + end.size();
    return true;
  };
  std::size_t depth = 0, objects = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      if (!skipPast("-->")) return false;
    } else if (rest.starts_with("<![CDATA[")) {
      if (!skipPast("]]>")) return false;
    } else if (rest.starts_with("<?")) {
      if (!skipPast("?>")) return false;
    } else if (rest.starts_with("<!")) {
      const auto close = rest.find('>');
      if (close == std::string_view::npos || rest.substr(0, close).find('[') != std::string_view::npos) return false;
      at += close + 1;
    } else if (rest.starts_with("</")) {
      if (depth == 0 || !skipPast(">")) return false;
      --depth;
    } else {
      // An opening or empty element; ">" inside a quoted attribute value
      // does not end it.
      char quote = 0;
      std::size_t end = 1;
      for (; end < rest.size(); ++end) {
        if (quote != 0) {
          if (rest[end] == quote) quote = 0;
        } else if (rest[end] == '"' || rest[end] == '\'') {
          quote = rest[end];
        } else if (rest[end] == '>') {
          break;
        }
      }
      if (end == rest.size()) return false;
      if (++objects > bounds.maxObjects) return false;
      if (rest[end - 1] != '/' && ++depth > bounds.maxDepth) return false;
      at += end + 1;
    }
  }
  return true;
}

}  // namespace

bool withinPropertyListBounds(std::string_view bytes, PropertyListBounds bounds) {
  if (bytes.starts_with("bplist00")) return binaryWithinBounds(bytes, bounds);
  return xmlWithinBounds(bytes, bounds);
}

}  // namespace vesk
