#include "packaging/overlay_root_linux.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

std::string failure(std::string_view step) { return std::string(step) + ": " + std::strerror(errno); }

// Devices a package's scripts and programs use; nothing that reaches a disk.
constexpr const char* kDevices[] = {"null", "zero", "full", "random", "urandom", "tty"};

}  // namespace

std::unique_ptr<OverlayRoot> OverlayRoot::enter(std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root, to install a package into an overlay over / in a private mount namespace";
    return nullptr;
  }
  if (::unshare(CLONE_NEWNS) != 0) {
    why = failure("unshare(CLONE_NEWNS)");
    return nullptr;
  }
  // Nothing mounted from here on reaches the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = failure("making / private");
    return nullptr;
  }
  std::unique_ptr<OverlayRoot> root(new OverlayRoot);
  if (!root->mount(why)) return nullptr;
  return root;
}

bool OverlayRoot::mount(std::string& why) {
  std::string pattern = (fs::temp_directory_path() / "vesk-root-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    why = failure("mkdtemp");
    return false;
  }
  base_ = pattern;
  // Upper and work folders on a tmpfs: an overlay refuses layers on the
  // file system it covers.
  if (::mount("tmpfs", base_.c_str(), "tmpfs", 0, "mode=0755") != 0) {
    why = failure("tmpfs for the overlay");
    return false;
  }
  upper_ = base_ / "upper";
  merged_ = base_ / "root";
  for (const auto& folder : {upper_, base_ / "work", merged_}) fs::create_directory(folder);
  const std::string options = "lowerdir=/,upperdir=" + upper_.string() + ",workdir=" + (base_ / "work").string();
  if (::mount("overlay", merged_.c_str(), "overlay", 0, options.c_str()) != 0) {
    why = failure("overlay over /");
    return false;
  }

  const auto inside = [&](const char* folder) { return (merged_ / folder).string(); };
  bool mounted = ::mount("proc", inside("proc").c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0 &&
                 ::mount("/sys", inside("sys").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                 ::mount(nullptr, inside("sys").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0 &&
                 ::mount("tmpfs", inside("tmp").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0 &&
                 ::mount("tmpfs", inside("run").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0 &&
                 ::mount("tmpfs", inside("dev").c_str(), "tmpfs", MS_NOSUID, "mode=0755") == 0;
  for (const char* device : kDevices) {
    if (!mounted) break;
    const auto node = merged_ / "dev" / device;
    const bool created = ::close(::open(node.c_str(), O_CREAT | O_WRONLY, 0666)) == 0;
    mounted = created && ::mount(("/dev/" + std::string(device)).c_str(), node.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  if (!mounted) {
    why = failure("the root's /proc, /sys, /tmp, /run and /dev");
    ADD_FAILURE() << why;
    return false;
  }
  fs::create_directory_symlink("/proc/self/fd", merged_ / "dev/fd");
  fs::create_directory(merged_ / "dev/shm");
  return true;
}

OverlayRoot::~OverlayRoot() {
  if (base_.empty()) return;
  // Detaching the tmpfs detaches everything mounted below it, overlay
  // included; only then is the folder empty, and only an empty folder is
  // removed, so nothing ever walks into the machine's files.
  ::umount2(base_.c_str(), MNT_DETACH);
  ::rmdir(base_.c_str());
}

fs::path OverlayRoot::operator/(const fs::path& inside) const { return merged_ / inside.relative_path(); }

CommandRun OverlayRoot::run(const std::vector<std::string>& command, const std::vector<std::string>& environment) const {
  std::vector<std::string> arguments{merged_.string()};
  arguments.insert(arguments.end(), command.begin(), command.end());
  std::vector<std::string> plain{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};
  // The sanitizer settings of the test run reach sanitizer-built programs.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) plain.push_back(std::string(name) + "=" + value);
  }
  plain.insert(plain.end(), environment.begin(), environment.end());
  return runCommand("/usr/sbin/chroot", arguments, plain);
}

}  // namespace vesk::test
