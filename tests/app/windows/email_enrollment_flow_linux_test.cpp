// The e-mail enrolment end to end, wired as the desktop application wires
// it: the real setup window under the offscreen platform, delivery and the
// e-mail calls over HTTPS to the test server on 127.0.0.1, the real agent,
// and the device identity in a private Secret Service.
#include <gtest/gtest.h>

// GLib before Qt: its structures have members named "signals".
#include "app/reporting/private_secret_service.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop/desktop_application.h"
#include "app/reporting/identity_store.h"
#include "app/reporting/keychain_linux.h"
#include "app/reporting/report_api_test_support.h"
#include "app/shell/shell_test_application.h"
#include "common/iso8601.h"
#include "common/product_paths.h"
#include "common/report/report_json.h"
#include "support/https_test_server.h"
#include "support/scoped_environment.h"
#include "support/test_support.h"
#include "support/upload_signature.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::HttpsRequest;
using test::respond;

constexpr const char* kAddress = "sam.lee@example.org";
constexpr const char* kRequestId = "9b2e6a2c-1d4f-4e8a-b7c3-5f0d9e8a7b6c";
constexpr const char* kDeviceId = "6F1ED002-AB5B-4B7A-8B8B-0E5F1C0F1D2E";
// As the upload names it.
constexpr const char* kDeviceIdHeader = "6f1ed002-ab5b-4b7a-8b8b-0e5f1c0f1d2e";
constexpr const char* kSecret = "8f14e45fceea167a5a36dedd4bea2543c4ca4238a0b923820dcc509a6f75849b";
// The shortest poll interval a server may ask for.
constexpr int kPollSeconds = 1;
// Only keeps a broken run from hanging the suite; says nothing about speed.
constexpr int kHangGuardMs = 120'000;

// The reporting server of an e-mail enrolment: the link is confirmed at the
// third status poll, then it hands out one identity and takes the uploads
// that identity signed.
class EmailEnrollmentServer {
 public:
  EmailEnrollmentServer() {
    https.setHandler("/api/v1/self-enrollment/start", [this](const HttpsRequest& request) {
      std::lock_guard lock(mutex_);
      addresses_.push_back(nlohmann::json::parse(request.body).value("email", ""));
      const auto expiresAt = formatUtcSeconds(std::chrono::system_clock::now() + 10min);
      return respond(202, std::string(R"({"requestId":")") + kRequestId + R"(","expiresAt":")" + expiresAt +
                              R"(","pollIntervalSeconds":)" + std::to_string(kPollSeconds) + "}");
    });
    https.setHandler("/api/v1/self-enrollment/status", [this](const HttpsRequest& request) {
      if (!provesTheRequest(request)) return respond(404);
      std::lock_guard lock(mutex_);
      return ++polls_ < 3 ? respond(202) : respond(200, R"({"status":"verified"})");
    });
    https.setHandler("/api/v1/self-enrollment/complete", [](const HttpsRequest& request) {
      if (!provesTheRequest(request)) return respond(404);
      return respond(200, std::string(R"({"deviceId":")") + kDeviceId + R"(","deviceSecret":")" + kSecret +
                              R"(","reportIntervalSeconds":3600})");
    });
    https.setHandler("/api/v1/reports", [this](const HttpsRequest& request) {
      if (request.header("X-VESK-Device-ID") != kDeviceIdHeader ||
          request.header("X-VESK-Signature") != test::serverSignature(request, kSecret)) {
        return respond(401);
      }
      const auto report = decodeReport(request.body);
      if (!report) return respond(400);
      std::lock_guard lock(mutex_);
      ++acceptedUploads_;
      return respond(200, R"({"accepted":true,"reportId":")" + report->reportId.upperText() + "\"}");
    });
  }

  std::vector<std::string> addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
  }
  int accepted() const {
    std::lock_guard lock(mutex_);
    return acceptedUploads_;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> seen;
    for (const auto& request : https.requests()) seen.push_back(request.target);
    return seen;
  }
  std::vector<HttpsRequest> requestsTo(std::string_view path) const {
    std::vector<HttpsRequest> found;
    for (auto& request : https.requests()) {
      if (request.target == path) found.push_back(std::move(request));
    }
    return found;
  }

  test::HttpsTestServer https;

 private:
  static bool provesTheRequest(const HttpsRequest& request) {
    return nlohmann::json::parse(request.body).value("requestId", "") == kRequestId;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> addresses_;
  int polls_ = 0;
  int acceptedUploads_ = 0;
};

// A home of its own: preferences, the agent's report and the queue go
// there, and the identity into a fresh keyring on the private session bus.
class EmailEnrollmentFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& bus = test::PrivateSessionBus::instance();
    if (!bus.installed() || !test::KeyringDaemon::installed()) GTEST_SKIP() << "dbus-daemon or gnome-keyring missing";
    ASSERT_TRUE(bus.ready()) << bus.problem();
    ASSERT_TRUE(keyring_.start(bus)) << keyring_.problem();
  }

  std::optional<std::string> latestReport() const {
    const auto file = currentUserFolders().latestReportFile();
    if (!std::filesystem::exists(file)) return std::nullopt;
    return test::readFile(file);
  }

  // Saves what the window looks like for a person to check.
  static void picture(QWidget& window, const std::string& name) {
    const std::filesystem::path folder = VESK_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(folder);
    const auto file = folder / ("email-enrollment-flow-" + name + ".png");
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_TRUE(window.grab().save(QString::fromStdString(file.string()), "PNG")) << file;
  }

  test::TemporaryFolder folder_;
  test::ScopedEnvironment home_{"HOME", (folder_ / "home").string()};
  test::ScopedEnvironment data_{"XDG_DATA_HOME", std::nullopt};
  test::ScopedEnvironment config_{"XDG_CONFIG_HOME", std::nullopt};
  test::ScopedEnvironment state_{"XDG_STATE_HOME", std::nullopt};
  test::KeyringDaemon keyring_;
  EmailEnrollmentServer server_;
};

TEST_F(EmailEnrollmentFlowTest, TheTypedAddressEnrolsThisComputerAndItsFirstReportIsAccepted) {
  auto settings = AppDeps::builtInSettings();
  settings.reportingUrl = server_.https.url("/");
  AppDeps deps({.caFileForTesting = server_.https.caFile(), .limits = {}}, settings);
  bool quitCalled = false;
  DesktopApplication application(deps, {.folders = currentUserFolders(), .agent = VESK_AGENT_BINARY},
                                 [&] { quitCalled = true; });
  application.start();
  const MonitoringApp& app = application.app();

  // Nothing deployed and an empty keyring: the e-mail form.
  ASSERT_TRUE(QTest::qWaitFor([&] { return application.existingSetupWindow() != nullptr && application.existingSetupWindow()->isVisible(); },
                              kHangGuardMs));
  EnrollmentWindow* setup = application.existingSetupWindow();
  auto* field = setup->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->isVisible());
  QPushButton* send = nullptr;
  for (auto* button : setup->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Send Verification Email")) send = button;
  }
  ASSERT_NE(send, nullptr);
  QTest::keyClicks(field, QString::fromUtf8(kAddress));
  QTest::mouseClick(send, Qt::LeftButton);

  // The address reached the server; while it polls, the form waits for the
  // link with the field locked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server_.requestsTo("/api/v1/self-enrollment/status").empty(); },
                              kHangGuardMs));
  EXPECT_TRUE(field->isVisible());
  EXPECT_FALSE(field->isEnabled());
  EXPECT_EQ(field->text(), QString::fromUtf8(kAddress));
  picture(*setup, "waiting-for-link");

  ASSERT_TRUE(QTest::qWaitFor([&] { return server_.accepted() > 0 && !setup->isVisible(); }, kHangGuardMs))
      << testing::PrintToString(server_.targets());

  EXPECT_EQ(server_.addresses(), std::vector<std::string>{kAddress});
  // Confirmed at the third poll, then completed once, then the first report.
  EXPECT_EQ(server_.targets(),
            (std::vector<std::string>{"/api/v1/self-enrollment/start", "/api/v1/self-enrollment/status",
                                      "/api/v1/self-enrollment/status", "/api/v1/self-enrollment/status",
                                      "/api/v1/self-enrollment/complete", "/api/v1/reports"}));
  // The identity is in the Secret Service, as another client reads it.
  SecretServiceKeychain keychain(5s);
  const auto stored = loadIdentity(keychain);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ(**stored, (Identity{server_.https.url("/"), *Uuid::parse(kDeviceId), kSecret, 3600}));
  EXPECT_EQ(keyring_.itemsWith("kelmora.monitoring.reporting", "device").size(), 1u);
  // The signed upload is the agent's report as it wrote it.
  EXPECT_EQ(server_.accepted(), 1);
  const auto uploads = server_.requestsTo("/api/v1/reports");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(std::optional(uploads[0].body), latestReport());
  // Set up and still running.
  EXPECT_TRUE(app.monitoringReady());
  EXPECT_FALSE(quitCalled);
  EXPECT_FALSE(app.enrollmentRunning());
}

}  // namespace
}  // namespace vesk
