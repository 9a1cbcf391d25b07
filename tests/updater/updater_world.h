#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/digest.h"
#include "common/iso8601.h"
#include "common/random.h"
#include "common/update/http_getter.h"
#include "common/update/feed_test_support.h"
#include "support/https_test_server.h"
#include "support/test_support.h"
#include "updater/package_rules.h"
#include "updater/package_verification.h"
#include "updater/updater_log.h"
#include "updater/updater_paths.h"
#include "updater/updater_run.h"
#include "updater/updater_tool_runner.h"

namespace vesk::test {

namespace fs = std::filesystem;

// Collects the updater's log lines as the system log would show them.
class RecordingLog final : public UpdaterLog {
 public:
  void write(std::string_view message) override { lines.push_back(updaterLogLine(message)); }
  std::vector<std::string> lines;
};

inline SignerIdentity testSigner() { return {"A1B2C3D4E5", "Example Maker Ltd"}; }

// An application bundle as the checks see it: an Info.plist, and a
// signature marker the stand-in codesign looks for.
struct AppBundle {
  std::string version = "1.0.0";
  std::string identifier = "kelmora.monitoring";
  bool signedByMaker = true;
};

inline void writeApp(const fs::path& bundle, const AppBundle& app) {
  writeFile(bundle / "Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>CFBundleIdentifier</key>\n\t<string>" + app.identifier + "</string>\n"
            "\t<key>CFBundleShortVersionString</key>\n\t<string>" + app.version + "</string>\n"
            "</dict>\n</plist>\n");
  writeFile(bundle / "Contents/MacOS/VeskMonitoring", "binary " + app.version, 0755);
  if (app.signedByMaker) writeFile(bundle / "Contents/_CodeSignature/CodeResources", "sealed");
}

// What the stand-in package holds and how the stand-in tools treat it.
struct PackageContents {
  std::string version = "1.4.0";           // the release's version
  std::string packageInfoVersion = "1.4.0";
  AppBundle payload{"1.4.0"};
  bool installerFails = false;
};

// A whole Mac for the daemon below a temporary root: the product's folders
// and key file, an installed application, stand-in system tools that act on
// that root and record their calls, and a signed feed on a local HTTPS
// server. Tools can be told to kill the process that started them.
class UpdaterWorld {
 public:
  UpdaterWorld()
      : root_(folder_ / "root"),
        tools_(folder_ / "tools"),
        control_(folder_ / "control"),
        http_(CurlHttpGetter::Options{server_.caFile()}),
        clock_(feedTestNow()),
        system_(OsVersionNumbers{14, 4, 0}) {
    // A run sets the process's umask to 077; every world starts from the
    // usual one, so tests behave alike in one process or in many.
    ::umask(022);
    paths_.root = root_;
    paths_.toolRoot = tools_;
    fs::create_directories(control_);
    fs::create_directories(root_ / "Applications");
    makeFolder(paths_.productFolder(), 0755);
    makeFolder(paths_.directory(), 0755);
    writeFile(paths_.directory() / "UpdatePublicKey", keyFileText(key_.publicKey()), 0644);
    writeFile(paths_.daemonPropertyList(), "<plist/>", 0644);
    writeApp(paths_.app(), {});
    setConsoleOwner("501");
    setAssessment("installer.pkg: accepted\nsource=Notarized Developer ID\norigin=Developer ID Installer: " +
                  testSigner().installerSignerName + " (" + testSigner().teamIdentifier + ")\n");
    setSignatureOutput(
        "Package \"Download.pkg\":\n   Status: signed by a developer certificate issued by Apple for distribution\n"
        "   Notarization: trusted by the Apple notary service\n   Certificate Chain:\n    1. Developer ID "
        "Installer: " + testSigner().installerSignerName + " (" + testSigner().teamIdentifier + ")\n"
        "       Expires: 2031-01-01 00:00:00 +0000\n    2. Developer ID Certification Authority\n"
        "    3. Apple Root CA\n");
    writeTools();
  }

  static void makeFolder(const fs::path& folder, mode_t mode) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), mode);
  }

  // Publishes a release whose package holds `contents`.
  void publish(const PackageContents& contents) {
    const std::string package = buildPackage(contents);
    const auto expires = std::chrono::sys_seconds(feedTestNow()) + std::chrono::days(30);
    nlohmann::json manifest = {{"version", contents.version},
                               {"minimumMacOS", minimumMacOS},
                               {"sha256", sha256Hex(package)},
                               {"byteCount", package.size()},
                               {"expiresAt", formatUtcSeconds(expires)}};
    server_.setRoute("/updates/latest.json", {200, {}, signedEnvelope(key_, manifest.dump()), {}, {}});
    server_.setRoute("/updates/VeskMonitoring-" + contents.version + ".pkg", {200, {}, package, {}, {}});
  }

  std::string buildPackage(const PackageContents& contents) {
    const fs::path staging = folder_ / ("package-" + std::to_string(packages_++));
    writeFile(staging / "Distribution",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<installer-gui-script minSpecVersion=\"2\">\n"
              "    <title>VeskMonitoring</title>\n"
              "    <pkg-ref id=\"kelmora.monitoring.pkg\"/>\n"
              "    <choices-outline><line choice=\"default\"/></choices-outline>\n"
              "    <pkg-ref id=\"kelmora.monitoring.pkg\" version=\"" + contents.packageInfoVersion +
              "\" onConclusion=\"none\">#VeskMonitoring-component.pkg</pkg-ref>\n</installer-gui-script>\n");
    writeFile(staging / "VeskMonitoring-component.pkg/PackageInfo",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<pkg-info format-version=\"2\" identifier=\"kelmora."
              "monitoring.pkg\" version=\"" + contents.packageInfoVersion + "\" install-location=\"/\" auth=\"root\">\n"
              "    <payload numberOfFiles=\"4\" installKBytes=\"1\"/>\n</pkg-info>\n");
    writeApp(staging / "Payload/VeskMonitoring.app", contents.payload);
    if (contents.installerFails) writeFile(staging / "installer-fails", "");
    const fs::path archive = folder_ / ("package-" + std::to_string(packages_) + ".tar");
    const std::string command = "tar -cf '" + archive.string() + "' -C '" + staging.string() + "' .";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "tar failed";
    return readFile(archive);
  }

  // The daemon's collaborators, pointing at this world.
  UpdaterDeps deps() {
    return UpdaterDeps{.paths = paths_,
                       .effectiveUser = 0,
                       .feedOrigin = server_.url("/updates/"),
                       .signer = testSigner(),
                       .tools = runner_,
                       .log = log_,
                       .http = http_,
                       .clock = clock_,
                       .random = random_,
                       .system = system_,
                       .observer = {}};
  }

  // What an earlier run recorded as the highest version offered.
  void setHighestSeen(const std::string& text) {
    makeFolder(paths_.state(), 0700);
    writeFile(paths_.highestVersionFile(), text);
  }

  // The Nth call of a tool ("installer", "codesign#2") kills the daemon.
  void killAt(const std::string& call) { writeFile(control_ / "kill-at", call); }
  void setConsoleOwner(const std::string& text) { writeFile(control_ / "console-owner", text); }
  void setAssessment(const std::string& text, int status = 0) {
    writeFile(control_ / "spctl.out", text);
    writeFile(control_ / "spctl.status", std::to_string(status));
  }
  void setSignatureOutput(const std::string& text, int status = 0) {
    writeFile(control_ / "pkgutil.out", text);
    writeFile(control_ / "pkgutil.status", std::to_string(status));
  }

  // Every tool call so far, one "tool arguments..." line each.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    const std::string text = fs::exists(control_ / "calls") ? readFile(control_ / "calls") : "";
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  std::optional<std::string> appVersion() const {
    const auto version = PackageVerifier::installedVersion(paths_.app());
    if (!version) return std::nullopt;
    return version->description();
  }
  bool appSigned() const { return fs::exists(paths_.app() / "Contents/_CodeSignature/CodeResources"); }

  // Leftovers a finished run must never leave behind.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    if (!fs::exists(paths_.state())) return found;
    for (const auto& entry : fs::directory_iterator(paths_.state())) {
      const auto name = entry.path().filename().string();
      if (name != "Lock" && name != "HighestVersion") found.push_back(name);
    }
    return found;
  }

  const UpdaterPaths& paths() const { return paths_; }
  RecordingLog& log() { return log_; }
  HttpsTestServer& server() { return server_; }
  FixedOsVersion& system() { return system_; }
  std::string minimumMacOS = "14.0.0";

 private:
  void writeTools() {
    const std::string calls = control_ / "calls";
    const std::string control = control_;
    // Records the call, then dies by the test's order when this is the call
    // it named: the daemon is killed with the tool still running.
    const auto prologue = [&](const std::string& name) {
      return "#!/bin/sh\necho \"" + name + " $*\" >> '" + calls + "'\n"
             "n=$(( $(cat '" + control + "/" + name + ".count' 2>/dev/null || echo 0) + 1 ))\n"
             "echo $n > '" + control + "/" + name + ".count'\n"
             "killpoint() { k=$(cat '" + control + "/kill-at' 2>/dev/null)\n"
             "  if [ \"$k\" = \"" + name + "\" ] && [ $n = 1 ] || [ \"$k\" = \"" + name + "#$n\" ]; then\n"
             "    kill -9 $PPID; exit 1; fi; }\n";
    };
    const std::string app = paths_.app().string();
    const auto tool = [&](std::string_view path) { return fs::path(paths_.tool(path)); };

    writeFile(tool(updater_tools::kPkgutil), prologue("pkgutil") +
              "case \"$1\" in\n"
              "  --check-signature) killpoint; cat '" + control + "/pkgutil.out'; exit $(cat '" + control +
              "/pkgutil.status') ;;\n"
              // A kill mid-expansion leaves the inspection folder behind.
              "  --expand) mkdir \"$3\" && killpoint && tar -xf \"$2\" -C \"$3\" ||"
              " { echo 'pkgutil: expand failed' >&2; exit 1; } ;;\n"
              "  *) exit 64 ;;\nesac\n", 0755);
    writeFile(tool(updater_tools::kSpctl), prologue("spctl") +
              "killpoint\ncat '" + control + "/spctl.out'\nexit $(cat '" + control + "/spctl.status')\n", 0755);
    writeFile(tool(updater_tools::kCodesign), prologue("codesign") +
              "killpoint\n[ \"$4\" = '-R=" + applicationRequirement(testSigner()) + "' ] || exit 3\n"
              "if [ -f \"$5/Contents/_CodeSignature/CodeResources\" ]; then exit 0; fi\n"
              "echo \"$5: code object is not signed at all\" >&2\nexit 1\n", 0755);
    // Starts the copy, so a kill leaves half a bundle behind.
    writeFile(tool(updater_tools::kDitto), prologue("ditto") +
              "mkdir -p \"$2/Contents\"\nkillpoint\ncp -a \"$1/.\" \"$2/\"\n", 0755);
    // Removes the old application first, so a kill leaves none in place.
    writeFile(tool(updater_tools::kInstaller), prologue("installer") +
              "x=$(mktemp -d)\ntar -xf \"$2\" -C \"$x\"\n"
              "if [ -f \"$x/installer-fails\" ]; then echo 'installer: The install failed.'; rm -rf \"$x\"; exit 1; fi\n"
              "rm -rf '" + app + "'\nkillpoint\ncp -a \"$x/Payload/VeskMonitoring.app\" '" + app + "'\n"
              "rm -rf \"$x\"\necho 'installer: The upgrade was successful.'\n", 0755);
    writeFile(tool(updater_tools::kStat), prologue("stat") + "killpoint\ncat '" + control + "/console-owner'\n", 0755);
    writeFile(tool(updater_tools::kLaunchctl), prologue("launchctl") + "killpoint\nexit 0\n", 0755);
  }

  TemporaryFolder folder_;
  fs::path root_;
  fs::path tools_;
  fs::path control_;
  UpdaterPaths paths_;
  HttpsTestServer server_;
  SigningKey key_;
  CurlHttpGetter http_;
  FakeClock clock_;
  FixedOsVersion system_;
  SystemRandom random_;
  PosixUpdaterToolRunner runner_;
  RecordingLog log_;
  int packages_ = 0;
};

}  // namespace vesk::test
