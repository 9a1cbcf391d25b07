#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "packaging/command_run.h"

namespace vesk::test {

// This machine's root as a throwaway copy: an overlay over "/" whose changes
// land in memory, mounted in a mount namespace of this process alone, with
// a fresh /proc, /tmp and /run, a read-only /sys and only the harmless
// devices. Installing, upgrading and purging a package in it leaves the
// machine's own root as it was. Needs root; the namespace ends with the
// process, the mounts with the object.
class OverlayRoot {
 public:
  // Null, with the reason in `why`, when this process may not make one
  // (not root, no mount namespaces, no overlayfs); a failure past that
  // point is also the test's failure.
  static std::unique_ptr<OverlayRoot> enter(std::string& why);
  ~OverlayRoot();
  OverlayRoot(const OverlayRoot&) = delete;
  OverlayRoot& operator=(const OverlayRoot&) = delete;

  // The root as this process sees it, e.g. path() / "etc/passwd".
  const std::filesystem::path& path() const { return merged_; }
  // The absolute path `inside` below the root.
  std::filesystem::path operator/(const std::filesystem::path& inside) const;
  // Everything changed so far, as the overlay's upper layer holds it.
  const std::filesystem::path& changes() const { return upper_; }

  // Runs `command` (an absolute path inside the root) chrooted into it as
  // root with a plain environment plus `environment`.
  CommandRun run(const std::vector<std::string>& command, const std::vector<std::string>& environment = {}) const;

 private:
  OverlayRoot() = default;
  bool mount(std::string& why);

  std::filesystem::path base_;
  std::filesystem::path upper_;
  std::filesystem::path merged_;
};

}  // namespace vesk::test
