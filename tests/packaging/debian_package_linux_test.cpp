// The Debian package end to end in a throwaway copy of this machine's root
// (OverlayRoot): made from this build, installed with dpkg, its agent and
// its headless service run, upgraded, removed through the settings window's
// helper and purged, leaving nothing but users' data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_settings.h"
#include "common/product_paths.h"
#include "common/report/report_json.h"
#include "packaging/installed_tree.h"
#include "packaging/overlay_root_linux.h"
#include "support/https_test_server.h"
#include "support/test_support.h"
#include "support/upload_signature.h"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::CommandRun;
using test::HttpsRequest;
using test::HttpsResponse;

constexpr const char* kPackage = "vesk-monitoring";
constexpr const char* kToken = "3c59dc048e8850243be8079a5c74d079c4ca4238a0b923820dcc509a6f75849b";
constexpr const char* kDeviceId = "6F1ED002-AB5B-4B7A-8B8B-0E5F1C0F1D2E";
constexpr const char* kSecret = "8f14e45fceea167a5a36dedd4bea2543c4ca4238a0b923820dcc509a6f75849b";
constexpr const char* kUnit = "/lib/systemd/system/vesk-monitoring.service";
constexpr const char* kEnabledLink = "/etc/systemd/system/multi-user.target.wants/vesk-monitoring.service";
// A desktop user's data, which nothing of the package may touch.
constexpr const char* kUsersReport = "/home/ada/.local/share/VESK Monitoring/latest-report.json";

HttpsResponse respond(int status, std::string body = {}) {
  return {status, {}, std::move(body), HttpsResponse::Framing::contentLength, std::nullopt};
}

// The reporting server: it spends the token once and accepts uploads the
// identity it issued signed.
void serveReporting(test::HttpsTestServer& server) {
  server.setHandler("/api/v1/enroll", [](const HttpsRequest& request) {
    if (request.body.find(kToken) == std::string::npos) return respond(401);
    return respond(201, std::string(R"({"deviceId":")") + kDeviceId + R"(","deviceSecret":")" + kSecret +
                            R"(","reportIntervalSeconds":3600})");
  });
  server.setHandler("/api/v1/reports", [](const HttpsRequest& request) {
    if (request.header("X-VESK-Signature") != test::serverSignature(request, kSecret)) return respond(401);
    const auto report = decodeReport(request.body);
    if (!report) return respond(400);
    return respond(200, R"({"accepted":true,"reportId":")" + report->reportId.upperText() + "\"}");
  });
}

// The [Service] settings of a unit file, each key with its values in order.
std::map<std::string, std::vector<std::string>> serviceSettings(const std::string& unit) {
  std::map<std::string, std::vector<std::string>> settings;
  std::istringstream lines(unit);
  std::string line;
  bool inService = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("[")) inService = line == "[Service]";
    const auto equals = line.find('=');
    if (!inService || line.starts_with("#") || equals == std::string::npos) continue;
    settings[line.substr(0, equals)].push_back(line.substr(equals + 1));
  }
  return settings;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

// "1.2.3" -> "1.2.4".
std::string nextVersion(std::string version) {
  const auto dot = version.rfind('.');
  return version.substr(0, dot + 1) + std::to_string(std::stoi(version.substr(dot + 1)) + 1);
}

class DebianPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    root_ = test::OverlayRoot::enter(why);
    // A machine that cannot make one skips; one that breaks making it fails.
    if (!root_ && !HasFailure()) GTEST_SKIP() << "Debian package installation test skipped: " << why;
    ASSERT_TRUE(root_) << why;
  }

  // Made by packaging/make-deb from this build, into the root's /tmp;
  // uncompressed, since compressing a sanitizer build's programs takes
  // longer than all the rest.
  std::string makePackage(const std::string& version) const {
    const auto run = test::runCommand(
        VESK_MAKE_DEB, {"--compression=none", VESK_BUILD_DIR, (*root_ / "tmp/packages").string(), version});
    const auto printed = words(run.output);
    EXPECT_EQ(run.exit, 0) << run.output;
    if (run.exit != 0 || printed.empty()) return "missing-package";
    return "/tmp/packages/" + fs::path(printed.back()).filename().string();
  }
  CommandRun expectRuns(const std::vector<std::string>& command, const std::vector<std::string>& environment = {}) {
    auto run = root_->run(command, environment);
    EXPECT_EQ(run.exit, 0) << command.front() << ": " << run.output;
    return run;
  }
  std::string packageState() const {
    return root_->run({"/usr/bin/dpkg-query", "-W", "-f=${db:Status-Abbrev}${Version}", kPackage}).output;
  }
  bool exists(const fs::path& inside) const { return test::describeEntry(*root_ / inside).has_value(); }
  // Name and home of the account, as passwd has it; empty when none.
  std::string account(const char* database) const { return root_->run({"/usr/bin/getent", database, kPackage}).output; }

  void expectInstalledFiles() {
    auto want = test::debianInstallTree();
    // Debian keeps manual pages compressed and adds the changelog.
    want.erase("usr/share/man/man1/vesk-monitoring-agent.1");
    want["usr/share/man/man1/vesk-monitoring-agent.1.gz"] = "file 0644";
    want["usr/share/doc/vesk-monitoring/changelog.gz"] = "file 0644";
    for (const auto& [path, description] : want) {
      EXPECT_EQ(test::describeEntry(*root_ / path), description) << path;
      struct stat info {};
      ASSERT_EQ(::lstat((*root_ / path).c_str(), &info), 0) << path;
      EXPECT_EQ(info.st_uid, 0u) << path;
      EXPECT_EQ(info.st_gid, 0u) << path;
    }
  }

  std::vector<std::string> accountFields() const {
    std::vector<std::string> fields;
    std::istringstream in(account("passwd"));
    for (std::string field; std::getline(in, field, ':');) fields.push_back(field);
    return fields;
  }

  // The service's own system user, without a login.
  void expectServiceUser() {
    const auto fields = accountFields();
    ASSERT_EQ(fields.size(), 7u) << account("passwd");
    EXPECT_LT(std::stoi(fields[2]), 1000);
    EXPECT_EQ(fields[5], "/var/lib/vesk-monitoring");
    EXPECT_EQ(fields[6], "/usr/sbin/nologin\n");
    EXPECT_FALSE(account("group").empty());
  }

  void expectUnitVerifiedAndHardened() {
    expectRuns({"/usr/bin/systemd-analyze", "verify", kUnit});
    const auto security = expectRuns({"/usr/bin/systemd-analyze", "security", "--offline=yes", "--no-pager", kUnit});
    constexpr std::string_view kLevel = "Overall exposure level for vesk-monitoring.service: ";
    const auto level = security.output.find(kLevel);
    ASSERT_NE(level, std::string::npos) << security.output;
    EXPECT_LE(std::stod(security.output.substr(level + kLevel.size())), 2.0) << security.output;
  }

  // The unit's command with --once, as its user with its groups,
  // environment and state folder, against the test server.
  void runServiceOnce(const test::HttpsTestServer& server) {
    const auto settings = serviceSettings(test::readFile(*root_ / kUnit));
    const auto& user = settings.at("User").front();
    const auto& group = settings.at("Group").front();
    const fs::path state = fs::path("/var/lib") / settings.at("StateDirectory").front();
    expectRuns({"/usr/bin/install", "-d", "-m", settings.at("StateDirectoryMode").front(), "-o", user, "-g", group,
                state.string()});
    std::vector<std::string> environment{"USER=" + user, "LOGNAME=" + user};
    for (auto assignment : settings.at("Environment")) {
      const auto specifier = assignment.find("%S");
      if (specifier != std::string::npos) assignment.replace(specifier, 2, "/var/lib");
      environment.push_back(assignment);
    }

    // Deployed as README says, with the test server's CA trusted like any.
    const auto enrolment = state / "VESK Monitoring/enrollment.json";
    fs::create_directory(*root_ / enrolment.parent_path());
    ::chmod((*root_ / enrolment.parent_path()).c_str(), 0700);
    test::writeFile(*root_ / enrolment,
                    R"({"serverUrl":")" + server.url("/") + R"(","enrollmentToken":")" + kToken + R"("})", 0600);
    expectRuns({"/usr/bin/chown", "-R", user + ":" + group, enrolment.parent_path().string()});
    std::ofstream(*root_ / "etc/ssl/certs/ca-certificates.crt", std::ios::app) << test::readFile(server.caFile());

    std::vector<std::string> command{"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + group,
                                     "--groups=" + settings.at("SupplementaryGroups").front(), "--"};
    for (const auto& word : words(settings.at("ExecStart").front())) command.push_back(word);
    command.push_back("--once");
    const auto run = expectRuns(command, environment);
    EXPECT_NE(run.output.find("VeskMonitoring: Report sent to the web\n"), std::string::npos) << run.output;

    struct stat identity {};
    ASSERT_EQ(::lstat((*root_ / state / "VESK Monitoring/identity.json").c_str(), &identity), 0);
    EXPECT_EQ(identity.st_mode & 07777, 0600u);
    EXPECT_EQ(std::to_string(identity.st_uid), accountFields().at(2));
  }

  std::unique_ptr<test::OverlayRoot> root_;
};

TEST_F(DebianPackageTest, InstallsRunsUpgradesAndPurgesLeavingOnlyUsersData) {
  const std::string version = build::kProductVersion;
  const auto first = makePackage(version);
  const auto upgrade = makePackage(nextVersion(version));
  test::writeFile(*root_ / kUsersReport, "{}", 0600);

  // Installed: files, user, unit; the service disabled.
  expectRuns({"/usr/bin/dpkg", "-i", first});
  EXPECT_EQ(packageState(), "ii " + version);
  expectInstalledFiles();
  expectServiceUser();
  expectUnitVerifiedAndHardened();
  EXPECT_FALSE(exists(kEnabledLink));
  const auto listed = words(expectRuns({"/usr/bin/dpkg", "-L", kPackage}).output);

  // The agent from its installed path, and the service against the server.
  const auto report = root_->run({"/usr/bin/vesk-monitoring-agent"});
  EXPECT_EQ(report.exit, 0) << report.output;
  test::HttpsTestServer server;
  serveReporting(server);
  runServiceOnce(server);
  EXPECT_EQ(server.requests().size(), 2u);
  expectRuns({"/usr/bin/systemctl", "enable", "vesk-monitoring.service"});
  ASSERT_TRUE(exists(kEnabledLink));

  // An upgrade keeps the user, the service's state and its enablement.
  const auto passwd = account("passwd");
  expectRuns({"/usr/bin/dpkg", "-i", upgrade});
  EXPECT_EQ(packageState(), "ii " + nextVersion(version));
  EXPECT_EQ(account("passwd"), passwd);
  EXPECT_TRUE(exists("/var/lib/vesk-monitoring/VESK Monitoring/identity.json"));
  EXPECT_TRUE(exists(kEnabledLink));

  // "Uninstall…": the helper removes the package; the user and the state
  // stay until purge.
  expectRuns({SystemLocations{}.uninstallHelper().string()}, {"PKEXEC_UID=1000"});
  EXPECT_EQ(packageState(), "rc " + nextVersion(version));
  EXPECT_FALSE(exists(SystemLocations{}.installedApplicationExecutable()));
  EXPECT_EQ(account("passwd"), passwd);
  EXPECT_TRUE(exists("/var/lib/vesk-monitoring/VESK Monitoring/identity.json"));

  // Purged: the machine is as before, but for users' data.
  expectRuns({"/usr/bin/dpkg", "--purge", kPackage});
  EXPECT_NE(root_->run({"/usr/bin/dpkg-query", "-W", kPackage}).exit, 0);
  EXPECT_EQ(account("passwd"), "");
  EXPECT_EQ(account("group"), "");
  for (const auto& path : listed) {
    EXPECT_EQ(exists(path), fs::exists(fs::symlink_status(path))) << path;
  }
  std::vector<std::string> named;
  for (const auto& entry : fs::recursive_directory_iterator(root_->changes())) {
    auto relative = "/" + entry.path().lexically_relative(root_->changes()).string();
    std::string lower = relative;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // man's own cache of the pages it showed (systemd-analyze verify looks
    // the unit's documentation up), which man-db clears itself.
    if (lower.starts_with("/var/cache/man/")) continue;
    if (lower.find("vesk") != std::string::npos || lower.find("kelmora") != std::string::npos) {
      named.push_back(relative);
    }
  }
  std::sort(named.begin(), named.end());
  // The desktop user's folder, and root's check state from the agent run.
  const std::vector<std::string> usersData{fs::path(kUsersReport).parent_path().string(), kUsersReport,
                                           "/root/.local/state/VeskMonitoringAgent",
                                           "/root/.local/state/VeskMonitoringAgent/state.json"};
  EXPECT_EQ(named, usersData);
}

}  // namespace
}  // namespace vesk
