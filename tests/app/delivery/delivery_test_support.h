#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/delivery/delivery_engine.h"
#include "app/delivery/report_server.h"
#include "app/reporting/identity_store.h"
#include "common/computer_name.h"
#include "common/iso8601.h"
#include "common/report/report_json.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/memory_preferences.h"
#include "support/test_support.h"

namespace vesk::test {

// 2024-05-01T10:20:30Z.
inline std::chrono::system_clock::time_point deliveryNow() {
  return std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{10} + std::chrono::minutes{20} +
         std::chrono::seconds{30};
}

// A version-4 UUID whose last group is `n` in hexadecimal.
inline Uuid uuidNumber(unsigned n) {
  char text[37];
  std::snprintf(text, sizeof text, "0F8FAD5B-D9CB-469F-A165-%012X", n);
  return *Uuid::parse(text);
}

inline constexpr const char* kDeviceSecret = "5ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e75ec2e7aaaa";

inline Identity testIdentity(unsigned device = 1, std::int64_t interval = 1800) {
  return {"https://reporting.example.com", uuidNumber(0xD000 + device), kDeviceSecret, interval};
}

// An encoded report collected `secondsAfterNow` after deliveryNow().
inline std::string reportBytes(unsigned id, long secondsAfterNow = 0,
                               std::optional<std::string> computerName = "Office Mac") {
  MonitoringReport report;
  report.reportId = uuidNumber(id);
  report.collectedAt = deliveryNow() + std::chrono::seconds{secondsAfterNow};
  report.computerName = std::move(computerName);
  report.checks.push_back({"system.uptime", "ok", "Up for 2 days", {{"seconds", "172800"}}});
  return encodeReport(report);
}

// A reporting server that answers uploads from a script (success once the
// script runs out) and records every request.
class FakeReportServer final : public ReportServer {
 public:
  struct Enrolment {
    std::string serverUrl, token, computerName;
  };

  std::deque<ReportResult<void>> uploadAnswers;
  std::vector<std::string> uploadedReports;  // the bodies, in order
  std::vector<Identity> uploadIdentities;
  std::optional<ReportResult<Identity>> enrollAnswer;
  std::vector<Enrolment> enrolments;

  std::size_t requests() const { return uploadedReports.size() + enrolments.size(); }

  ReportResult<void> sendReport(std::string_view report, const Uuid&, const Identity& identity,
                                std::stop_token) override {
    uploadedReports.emplace_back(report);
    uploadIdentities.push_back(identity);
    if (uploadAnswers.empty()) return {};
    auto answer = std::move(uploadAnswers.front());
    uploadAnswers.pop_front();
    return answer;
  }

  ReportResult<Identity> enroll(std::string_view serverUrl, std::string_view token, std::string_view computerName,
                                std::stop_token) override {
    enrolments.push_back({std::string(serverUrl), std::string(token), std::string(computerName)});
    if (enrollAnswer) return *enrollAnswer;
    return testIdentity(2);
  }
};

// Names the system would give; nothing unless a test sets them.
class FakeComputerNames final : public ComputerNameSource {
 public:
  std::optional<std::string> userVisible, host;
  std::optional<std::string> userVisibleName() override { return userVisible; }
  std::optional<std::string> hostName() override { return host; }
};

inline ReportResult<void> uploadFailure(ReportFailure failure) { return unexpected(ReportError(failure)); }
inline ReportResult<void> uploadFailure(PlatformError::Kind kind) {
  return unexpected(ReportError(PlatformError{kind, "failed", {}}));
}

// A delivery engine over fakes and a temporary home.
struct TestDelivery {
  // `randomByte` fills every random draw: 0 gives the shortest wait of each
  // back-off step, 0xFF the longest.
  explicit TestDelivery(std::uint8_t randomByte = 0, ReportQueue::WriteFile writeFile = replaceFileAtomically)
      : TestDelivery(nullptr, randomByte, writeFile) {}
  // Uploads and enrolments go to `upstream` instead of the fake server; only
  // its address is taken here, so it may be built after this object.
  explicit TestDelivery(ReportServer& upstream, std::uint8_t randomByte = 0)
      : TestDelivery(&upstream, randomByte, replaceFileAtomically) {}

 private:
  TestDelivery(ReportServer* upstream, std::uint8_t randomByte, ReportQueue::WriteFile writeFile)
      : random(CountingRandom::Options{.first = randomByte, .step = 0}),
        folders{.home = home.path(),
                .applicationSupport = home / "support",
                .preferences = home / "preferences",
                .agentState = home / "state"},
        engine(DeliveryDeps{.keychain = keychain,
                            .preferences = preferences,
                            .folders = folders,
                            .server = upstream ? *upstream : server,
                            .clock = clock,
                            .random = random,
                            .computerNames = computerNames,
                            .writeFile = writeFile}) {}

 public:

  void storeTestIdentity(const Identity& identity) { ASSERT_TRUE(storeIdentity(keychain, identity)); }
  // A valid deployed file for `token` (64 hexadecimal digits).
  void deployToken(std::string_view token, std::string_view serverUrl = "https://enrol.example.com") {
    writeFile(folders.enrollmentFile(),
              R"({"serverUrl":")" + std::string(serverUrl) + R"(","enrollmentToken":")" + std::string(token) + R"("})",
              0600);
  }
  std::filesystem::path queueFolder(const Identity& identity = testIdentity()) const {
    return engine.queue().queueFolder(identity);
  }
  std::vector<std::string> queuedNames(const Identity& identity = testIdentity()) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(queueFolder(identity))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Queued report files and markers, by name.
  bool isPending(std::string_view report, const Identity& identity = testIdentity()) const {
    const auto file = queueFolder(identity) / queuedNameOf(report);
    return std::filesystem::exists(file) && !std::filesystem::exists(ReportQueue::rejectedMarker(file));
  }
  std::optional<std::string> markerOf(std::string_view report, const Identity& identity = testIdentity()) const {
    const auto marker = ReportQueue::rejectedMarker(queueFolder(identity) / queuedNameOf(report));
    if (!std::filesystem::exists(marker)) return std::nullopt;
    return readFile(marker);
  }
  static std::string queuedNameOf(std::string_view report) {
    const auto decoded = decodeReport(report);
    EXPECT_TRUE(decoded);
    if (!decoded) return {};
    return formatUtcSeconds(decoded->collectedAt) + "-" + decoded->reportId.upperText() + ".json";
  }
  Status deliver(std::optional<std::string> report = std::nullopt) { return engine.deliver(report, {}); }

  CountingRandom random;
  TemporaryFolder home;
  UserFolders folders;
  MemoryKeychain keychain;
  MemoryPreferences preferences;
  FakeClock clock{deliveryNow()};
  FakeComputerNames computerNames;
  FakeReportServer server;
  DeliveryEngine engine;
};

}  // namespace vesk::test

namespace vesk::test {

// The runs that empty a queue of 25 pending reports: ten, ten, then five.
struct QueueDrainRun {
  Status status;
  std::size_t sentSoFar;
};
inline std::vector<QueueDrainRun> twentyFiveReportRuns(double interval) {
  const Status sending{"Sending queued reports", interval, 1, false};
  return {{sending, 10}, {sending, 20}, {{"Report sent to the web", interval, std::nullopt, false}, 25}};
}

// The device secret must never reach anything the user is shown.
inline void expectNoSecret(const Status& status) {
  EXPECT_EQ(status.message.find(kDeviceSecret), std::string::npos) << status.message;
  EXPECT_EQ(status.message.find("5ec2e7"), std::string::npos) << status.message;
}

}  // namespace vesk::test
