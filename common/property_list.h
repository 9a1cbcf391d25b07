#pragma once

#include <plist/plist.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vesk {

struct PropertyListFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PropertyList = std::unique_ptr<std::remove_pointer_t<plist_t>, PropertyListFree>;

// A property list in any of its encodings (XML or binary) whose top level is
// a dictionary; nothing for anything else, bytes beyond `maxBytes`, or a list
// nested or sprawling far past any real one (refused before it is parsed).
PropertyList parsePropertyListDictionary(std::string_view bytes, std::size_t maxBytes);

// Contents/Info.plist of an application bundle, XML or binary, as a
// dictionary; nothing when it is missing, a link, not a regular file,
// unreadable, empty, over 4 MiB (information property lists are a few
// kilobytes) or not a dictionary. Opened without blocking and judged on the
// opened file, so nothing swapped in meanwhile can hang or flood the reader.
PropertyList readBundleInfoPlist(const std::filesystem::path& bundle);

// The dictionary member `key` when it is a string, made valid UTF-8.
std::optional<std::string> stringMember(plist_t dictionary, const char* key);

}  // namespace vesk
