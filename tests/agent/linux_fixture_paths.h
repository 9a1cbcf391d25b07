#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "agent/paths.h"
#include "support/test_support.h"

namespace vesk::test {

// Paths whose system locations (/proc, /sys, /etc...) lie below `root`.
inline Paths rootedAt(const std::filesystem::path& root) {
  Paths paths;
  paths.root = root;
  return paths;
}

// Paths rooted at one recorded machine under tests/fixtures/linux/.
inline Paths fixtureRoot(std::string_view machine) { return rootedAt(fixturePath("linux/" + std::string(machine))); }

}  // namespace vesk::test
