#pragma once

#include <cstddef>
#include <string_view>

namespace vesk {

// How large a property list may be before the parsing library sees it. The
// library recurses once per level of nesting and copies an object again for
// every reference to it, so a small binary file of deeply nested or widely
// shared objects would exhaust the stack or the memory.
struct PropertyListBounds {
  // Binary: containers inside containers, the top one counting 1. XML:
  // elements inside elements, so <plist> and the leaves count too.
  std::size_t maxDepth = 0;
  std::size_t maxObjects = 0;  // objects of the tree it would build (XML: elements)
};

// Whether `bytes` (a binary "bplist00" or an XML property list) stays within
// `bounds`, judged by walking it without recursion. False for anything the
// walk cannot follow: a binary list whose references leave it, or text that
// is not XML (comments, CDATA and processing instructions are skipped; a
// document type with an internal subset is refused).
bool withinPropertyListBounds(std::string_view bytes, PropertyListBounds bounds);

}  // namespace vesk
