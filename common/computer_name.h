#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// Where a platform finds the computer's names.
class ComputerNameSource {
 public:
  virtual ~ComputerNameSource() = default;
  // The user-visible computer name, when the system has one.
  virtual std::optional<std::string> userVisibleName() = 0;
  // The host name as the process sees it.
  virtual std::optional<std::string> hostName() = 0;
};

// The names as this platform's system gives them: on a Mac the
// SystemConfiguration computer name, on Linux systemd-hostnamed's pretty host
// name from <root>/etc/machine-info; the process's host name on both. `root`
// is "/" in the product; tests move it to a fixture tree (a Mac ignores it).
std::unique_ptr<ComputerNameSource> makeSystemComputerNameSource(const std::filesystem::path& root);

// The longest computer name the product reports or sends, in UTF-16 code
// units.
inline constexpr std::size_t kMaxComputerNameUtf16Units = 150;

// The first 150 UTF-16 code units of a name, made valid UTF-8; a surrogate
// pair cut in half becomes U+FFFD.
std::string limitedComputerName(std::string_view name);

// The name this Mac enrols with: `preferred` when there is one (even an
// empty one), else the user-visible computer name, else the host name; cut
// by `limitedComputerName`.
std::string enrollmentComputerName(const std::optional<std::string>& preferred, ComputerNameSource& names);

// gethostname(), as valid UTF-8; nothing when it fails or is empty.
std::optional<std::string> processHostName();

}  // namespace vesk
