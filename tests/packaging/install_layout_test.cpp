// The install rules' two layouts, laid out below a temporary root whatever
// the host: every path and mode, and what the programs, launchd and the
// desktop read from the files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/build_settings.h"
#include "common/product_paths.h"
#include "common/property_list.h"
#include "common/update/update_version.h"
#include "packaging/command_run.h"
#include "packaging/installed_tree.h"
#include "support/test_support.h"
#include "updater/package_verification.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Each test gets its own empty temporary root, installs one component into it and then inspects
// the result through system_, whose paths lie below that same root.
class InstallLayoutTest : public ::testing::Test {
 protected:
  // `cmake --install` of the test build's `component` below the root.
  void install(const char* component) {
    // The prefix stands in for "/", so a file meant for /usr/bin lands in usr/bin below the
    // temporary root. The helper returns void because gtest's ASSERT macros need that.
    const auto run = test::runCommand(VESK_CMAKE_COMMAND, {"--install", VESK_BUILD_DIR, "--component", component,
                                                           "--prefix", root_.path().string()});
    ASSERT_EQ(run.exit, 0) << run.output;
  }
  // The root itself is not among the entries walked, so the temporary folder's own mode does not
  // matter here.
  void expectFoldersOpenToRead() const {
    for (const auto& [folder, mode] : test::folderModes(root_.path())) EXPECT_EQ(mode, "0755") << folder;
  }

  test::TemporaryFolder root_;
  // Declared after root_ because members are initialised in declaration order and this one reads
  // root_.path().
  SystemLocations system_{root_.path()};
};

// A string in a property list, found by a path of dictionary keys and
// array indexes.
std::optional<std::string> plistString(const fs::path& file, std::initializer_list<std::string_view> path) {
  // The dictionary owns the whole tree and node only borrows from it, so it has to stay alive
  // until the text is copied out.
  const auto dictionary = parsePropertyListDictionary(test::readFile(file), 1 << 20);
  plist_t node = dictionary.get();
  for (const auto step : path) {
    if (node == nullptr) return std::nullopt;
    // The container met decides how a step is read. For {"ProgramArguments", "0"} the first step
    // is a key in the top dictionary and yields an array, so "0" then becomes index 0. A step
    // applied to an array must be a number, or std::stoul throws.
    node = plist_get_node_type(node) == PLIST_ARRAY
               ? plist_array_get_item(node, static_cast<std::uint32_t>(std::stoul(std::string(step))))
               : plist_dict_get_item(node, std::string(step).c_str());
  }
  // Catches a last step that found nothing, which the check inside the loop no longer sees, and
  // values of another type.
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return std::string(text, length);
}

TEST_F(InstallLayoutTest, MacosLayoutHasTheBundleTheUpdaterAndTheLaunchdJobs) {
  install("macos");
  // Whole maps are compared, so an unexpected extra file fails the test just as a missing or
  // wrongly moded one does.
  EXPECT_EQ(test::installedFiles(root_.path()), test::macosInstallTree());
  expectFoldersOpenToRead();
}

TEST_F(InstallLayoutTest, MacosFilesSayWhatTheUpdaterAndLaunchdRead) {
  install("macos");
  const auto bundle = system_.applicationBundle();
  // The updater knows the installed application by its identifier and
  // version.
  EXPECT_EQ(PackageVerifier::installedVersion(bundle), UpdateVersion::parse(build::kProductVersion));
  const auto info = bundle / "Contents/Info.plist";
  EXPECT_EQ(plistString(info, {"CFBundleExecutable"}), "VeskMonitoring");
  const auto icon = plistString(info, {"CFBundleIconFile"});
  ASSERT_TRUE(icon);
  // "icns", then the whole file's length, big-endian.
  const auto bytes = test::readFile(bundle / "Contents/Resources" / *icon);
  // Guards the header reads below, which index bytes 4 to 7.
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 4), "icns");
  std::uint32_t length = 0;
  // Bytes 00 01 02 03 give 0x00010203, that is 66051. The cast to unsigned char matters where char
  // is signed: a byte from 0x80 up would otherwise sign-extend and overwrite the higher bits with
  // ones.
  for (int i = 4; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  EXPECT_EQ(length, bytes.size());

  struct Job {
    fs::path plist;
    std::string_view label;
    fs::path program;
  };
  const Job jobs[] = {
      {system_.menuBarPropertyList(), product::kMenuBarLabel, bundle / "Contents/MacOS/VeskMonitoring"},
      {system_.updaterPropertyList(), product::kUpdaterLabel, system_.updaterFolder() / "VeskMonitoringUpdater"},
  };
  for (const auto& job : jobs) {
    EXPECT_EQ(plistString(job.plist, {"Label"}), std::string(job.label)) << job.plist;
    const auto program = plistString(job.plist, {"ProgramArguments", "0"});
    ASSERT_TRUE(program) << job.plist;
    // The property list names the program by its path on an installed machine, so that path is
    // moved below the temporary root before it is compared.
    EXPECT_EQ(rootedPath(root_.path(), *program), job.program) << job.plist;
  }
}

TEST_F(InstallLayoutTest, DebianLayoutHasThePackagesFiles) {
  install("debian");
  EXPECT_EQ(test::installedFiles(root_.path()), test::debianInstallTree());
  expectFoldersOpenToRead();
}

TEST_F(InstallLayoutTest, DebianFilesNameTheInstalledPrograms) {
  install("debian");
  // Built without a root, unlike system_: the installed files must name the paths of a real
  // machine, not the temporary folder's.
  const std::string application = SystemLocations{}.installedApplicationExecutable().string();
  const std::string helper = SystemLocations{}.uninstallHelper().string();
  struct Case {
    fs::path file;
    std::string line;
  };
  const Case cases[] = {
      // start-up's clean-up of an older per-user entry looks for this one
      {system_.systemAutostartEntry(), "Exec=" + application},
      {root_ / "usr/share/applications/vesk-monitoring.desktop", "Exec=" + application},
      {root_ / "usr/share/applications/vesk-monitoring.desktop", "Icon=vesk-monitoring"},
      {root_ / "lib/systemd/system/vesk-monitoring.service", "ExecStart=" + application + " --headless"},
      // pkexec runs the helper only with an administrator's authentication
      {root_ / "usr/share/polkit-1/actions/kelmora.monitoring.uninstall.policy",
       "    <annotate key=\"org.freedesktop.policykit.exec.path\">" + helper + "</annotate>"},
      {root_ / "usr/share/polkit-1/actions/kelmora.monitoring.uninstall.policy",
       "      <allow_active>auth_admin</allow_active>"},
  };
  for (const auto& c : cases) {
    const auto text = test::readFile(c.file);
    // The newlines on both sides make this a whole-line match: "TryExec=..." or an Exec line with
    // further arguments does not satisfy an "Exec=" case. A line also has to have one before it,
    // so the first line of a file never matches.
    EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << c.file << " lacks " << c.line;
  }
  // The names checked above must also lead to files that this component really installed.
  EXPECT_TRUE(fs::is_regular_file(rootedPath(root_.path(), application)));
  EXPECT_TRUE(fs::is_regular_file(rootedPath(root_.path(), helper)));
}

}  // namespace
}  // namespace vesk
