#include "agent/filevault_linux.h"

#include <array>
#include <deque>
#include <set>
#include <vector>

#include "agent/system_file.h"
#include "common/decimal.h"
#include "common/text.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Guards against loops in a damaged tree; real stacks are a few levels.
constexpr std::size_t kMaxDevices = 64;

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t begin = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > begin) out.push_back(line.substr(begin, i - begin));
  }
  return out;
}

std::optional<std::uint32_t> number(std::string_view text) {
  const auto value = parseUnsignedDecimal(text, 0xffffffff);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<fs::path> canonicalFolder(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error || !fs::is_directory(resolved, error) || error) return std::nullopt;
  return resolved;
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

class LinuxEncryptionSource final : public EncryptionSource {
 public:
  explicit LinuxEncryptionSource(const Paths& paths) : paths_(paths) {}

  std::optional<EncryptionState> state() override {
    const auto mountinfo = readSystemFile(paths_.system("/proc/self/mountinfo"));
    if (!mountinfo) return std::nullopt;
    const auto root = parseRootMount(*mountinfo);
    if (!root) return EncryptionState::unknown;
    const auto device = rootDevice(*root);
    if (!device) return EncryptionState::unknown;
    return deviceChainEncryption(*device);
  }

  std::string componentName() const override { return "Disk encryption (dm-crypt)"; }

 private:
  std::optional<fs::path> rootDevice(const RootMount& root) const {
    if (root.major != 0) {
      const std::string id = std::to_string(root.major) + ":" + std::to_string(root.minor);
      if (auto device = canonicalFolder(paths_.system("/sys/dev/block") / id)) return device;
    }
    // btrfs and friends report an anonymous 0:N device; their source still
    // names the block device.
    if (!startsWith(root.source, "/dev/")) return std::nullopt;
    const std::string name = root.source.substr(5);
    if (startsWith(name, "mapper/")) return mapperDevice(name.substr(7));
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
    return canonicalFolder(paths_.system("/sys/class/block") / name);
  }

  // The dm-N device whose dm/name is `name`.
  std::optional<fs::path> mapperDevice(const std::string& name) const {
    // Stepped with an error code: a listing that fails midway must not throw.
    std::error_code error;
    for (fs::directory_iterator entry(paths_.system("/sys/block"), error), end; !error && entry != end;
         entry.increment(error)) {
      if (!startsWith(entry->path().filename().string(), "dm-")) continue;
      const auto dmName = readSystemFile(entry->path() / "dm" / "name");
      if (dmName && trimWhitespace(*dmName) == name) return canonicalFolder(entry->path());
    }
    return std::nullopt;
  }

  Paths paths_;
};

}  // namespace

std::optional<RootMount> parseRootMount(std::string_view mountinfo) {
  std::optional<RootMount> found;
  for (std::string_view line : splitLines(mountinfo)) {
    const auto parts = fields(line);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    if (parts.size() < 10 || parts[4] != "/") continue;
    std::size_t separator = 6;
    while (separator < parts.size() && parts[separator] != "-") ++separator;
    if (separator + 2 >= parts.size()) continue;
    const std::string_view id = parts[2];
    const auto colon = id.find(':');
    if (colon == std::string_view::npos) continue;
    const auto major = number(id.substr(0, colon));
    const auto minor = number(id.substr(colon + 1));
    if (!major || !minor) continue;
    found = RootMount{*major, *minor, std::string(parts[separator + 2])};
  }
  return found;
}

bool isEncryptingDmUuid(std::string_view uuid) {
  if (!startsWith(uuid, "CRYPT-")) return false;
  uuid.remove_prefix(6);
  const std::string_view type = uuid.substr(0, uuid.find('-'));
  // The crypt types of cryptsetup that encrypt.
  static constexpr std::array<std::string_view, 8> kEncrypting = {"LUKS1", "LUKS2", "LUKS",    "PLAIN",
                                                                  "LOOPAES", "TCRYPT", "BITLK", "FVAULT2"};
  for (const auto candidate : kEncrypting) {
    if (type == candidate) return true;
  }
  return false;
}

EncryptionState deviceChainEncryption(const fs::path& device) {
  if (!present(device / "dev")) return EncryptionState::unknown;
  std::set<fs::path> seen{device};
  std::deque<fs::path> pending{device};
  bool complete = true;
  while (!pending.empty()) {
    const fs::path current = pending.front();
    pending.pop_front();
    if (present(current / "dm")) {
      const auto uuid = readSystemFile(current / "dm" / "uuid");
      if (!uuid) {
        complete = false;
      } else if (isEncryptingDmUuid(trimWhitespace(*uuid))) {
        return EncryptionState::enabled;
      }
    }
    std::vector<fs::path> below;
    if (present(current / "slaves")) {
      std::error_code error;
      fs::directory_iterator entries(current / "slaves", error);
      if (error) complete = false;
      for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (auto slave = canonicalFolder(entries->path())) {
          below.push_back(*slave);
        } else {
          complete = false;
        }
      }
      if (error) complete = false;
    }
    // A partition sits in its disk's folder; the disk may be a stacked
    // device of its own (md, a partitioned dm device).
    if (present(current / "partition")) below.push_back(current.parent_path());
    for (auto& next : below) {
      if (seen.size() >= kMaxDevices) return EncryptionState::unknown;
      if (seen.insert(next).second) pending.push_back(std::move(next));
    }
  }
  return complete ? EncryptionState::disabled : EncryptionState::unknown;
}

std::unique_ptr<EncryptionSource> makeLinuxEncryptionSource(const Paths& paths) {
  return std::make_unique<LinuxEncryptionSource>(paths);
}

}  // namespace vesk
