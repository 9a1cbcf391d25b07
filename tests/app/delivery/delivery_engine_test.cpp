/*
 * Drives the delivery engine with a scripted server, a fake clock and fixed random bytes, and
 * checks the status of each run and what is left in the queue folder, the preferences and the
 * server's record. A typical test stores an identity, lines up upload answers and calls deliver;
 * an upload without a lined-up answer is accepted. A report goes into the identity's queue folder
 * first and then to the server, after which it is deleted, kept for a retry or set aside beside a
 * marker file. The tests advance the clock themselves, so waits can be checked to the second.
 */
#include "app/delivery/delivery_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "app/delivery/delivery_test_support.h"
#include "app/reporting/reporting_flags.h"

namespace vesk {
namespace {

using std::chrono::seconds;
using test::reportBytes;
using test::testIdentity;
using test::uploadFailure;

constexpr double kInterval = 1800;  // testIdentity()'s

// Builds the status of a device that stays set up: the regular interval, an optional wait in
// seconds before the next retry, and no need for enrolment.
Status atInterval(std::string message, std::optional<double> retry = std::nullopt) {
  return {std::move(message), kInterval, retry, false};
}

// Takes the place of the engine's file writer and touches no file, so a failed save leaves nothing
// behind, not even a temporary file.
std::error_code failingWrite(const std::filesystem::path&, std::string_view, mode_t) {
  return std::make_error_code(std::errc::no_space_on_device);
}

// How one upload error ends a run with one queued report.
struct UploadErrorCase {
  const char* why;
  ReportResult<void> answer;
  Status status;
  // True when the report stays queued for another attempt, false when it is set aside.
  bool stillPending;
  // Text expected in the marker file next to the report; no value means that no marker is
  // expected.
  std::optional<std::string> marker;
};

// Zero random bytes: every back-off wait is the lower end of its step, 15 s.
const UploadErrorCase kUploadErrors[] = {
    {"400 sets the report aside", uploadFailure(ReportFailure::http(400)),
     atInterval("Some reports were rejected and retained locally"), false, "Server rejected the report (HTTP 400)."},
    {"413 sets the report aside", uploadFailure(ReportFailure::http(413)),
     atInterval("Some reports were rejected and retained locally"), false, "Server rejected the report (HTTP 413)."},
    {"401 pauses the device", uploadFailure(ReportFailure::http(401)),
     {"Web reporting paused. Set up this Mac again to continue.", std::nullopt, std::nullopt, true}, true,
     std::nullopt},
    {"404 is shown", uploadFailure(ReportFailure::http(404)), atInterval("Web reporting failed (HTTP 404)"), true,
     std::nullopt},
    {"a redirect is shown", uploadFailure(ReportFailure::http(302)), atInterval("Web reporting failed (HTTP 302)"),
     true, std::nullopt},
    {"an unexpected 2xx is shown", uploadFailure(ReportFailure::http(204)),
     atInterval("Web reporting failed (HTTP 204)"), true, std::nullopt},
    {"499 is shown", uploadFailure(ReportFailure::http(499)), atInterval("Web reporting failed (HTTP 499)"), true,
     std::nullopt},
    {"409 backs off", uploadFailure(ReportFailure::http(409)), atInterval("Reports queued for retry", 15), true,
     std::nullopt},
    {"429 without a wait backs off", uploadFailure(ReportFailure::http(429)),
     atInterval("Reports queued for retry", 15), true, std::nullopt},
    {"500 backs off", uploadFailure(ReportFailure::http(500)), atInterval("Reports queued for retry", 15), true,
     std::nullopt},
    {"503 backs off", uploadFailure(ReportFailure::http(503)), atInterval("Reports queued for retry", 15), true,
     std::nullopt},
    {"a rate limit waits as asked", uploadFailure(ReportFailure::rateLimited(120)),
     atInterval("Report limit reached. Reports queued for retry", 120), true, std::nullopt},
    {"a rate limit under a second waits one", uploadFailure(ReportFailure::rateLimited(0)),
     atInterval("Report limit reached. Reports queued for retry", 1), true, std::nullopt},
    {"a billion-second rate limit waits a day", uploadFailure(ReportFailure::rateLimited(1e9)),
     atInterval("Report limit reached. Reports queued for retry", 86'400), true, std::nullopt},
    {"an acknowledgement that does not accept the report backs off",
     uploadFailure(ReportFailure::of(ReportFailure::Kind::invalidResponse)),
     atInterval("Reports queued for retry", 15), true, std::nullopt},
    {"an invalid configuration backs off", uploadFailure(ReportFailure::of(ReportFailure::Kind::invalidConfiguration)),
     atInterval("Reports queued for retry", 15), true, std::nullopt},
    {"no random bytes for the nonce backs off",
     uploadFailure(ReportFailure::of(ReportFailure::Kind::randomUnavailable)),
     atInterval("Reports queued for retry", 15), true, std::nullopt},
    {"a transport error backs off", uploadFailure(PlatformError::Kind::transport),
     atInterval("Reports queued for retry", 15), true, std::nullopt},
    {"a decoding error backs off", uploadFailure(PlatformError::Kind::decoding),
     atInterval("Reports queued for retry", 15), true, std::nullopt},
    {"a file error backs off", uploadFailure(PlatformError::Kind::fileSystem),
     atInterval("Reports queued for retry", 15), true, std::nullopt},
    {"a cancelled upload backs off", uploadFailure(PlatformError::Kind::cancelled),
     atInterval("Reports queued for retry", 15), true, std::nullopt},
};

// Each row gets a fresh delivery, so no back-off or pause carries over from the row before.
TEST(DeliveryEngineTest, EachUploadErrorEndsAsItsRowSays) {
  for (const auto& c : kUploadErrors) {
    SCOPED_TRACE(c.why);
    test::TestDelivery delivery;
    delivery.storeTestIdentity(testIdentity());
    // The queue holds one report, so a single answer decides the run. The check of the uploaded
    // reports below also shows that the engine does not repeat a failed upload within the same
    // run.
    delivery.server.uploadAnswers.push_back(c.answer);
    const auto report = reportBytes(1);

    const auto status = delivery.deliver(report);
    EXPECT_EQ(status, c.status);
    test::expectNoSecret(status);
    EXPECT_EQ(delivery.isPending(report), c.stillPending);
    EXPECT_EQ(delivery.markerOf(report), c.marker);
    EXPECT_EQ(delivery.server.uploadedReports, std::vector<std::string>{report});
    // In the table needsEnrollment is true for the 401 row alone, so it also tells whether the
    // device id must have been recorded as rejected.
    const bool rejected = c.status.needsEnrollment;
    EXPECT_EQ(delivery.preferences.string(ReportingFlags::authenticationKey),
              rejected ? std::optional(testIdentity().deviceId.upperText()) : std::nullopt);
    // A failed upload must not mark the device as confirmed, which an accepted one does.
    EXPECT_EQ(delivery.preferences.string(ReportingFlags::confirmedKey), std::nullopt);
  }
}

// Three runs that end without an upload: the Keychain cannot be read, no identity is stored, or an
// identity is stored but nothing is queued.
TEST(DeliveryEngineTest, StatusesBeforeAnyUpload) {
  {
    test::TestDelivery delivery;
    // A Keychain failure differs from a missing identity: the status gives an interval of 3600
    // seconds and does not ask for enrolment, since an identity may still be there.
    delivery.keychain.findAnswer = KeychainStatus::error;
    EXPECT_EQ(delivery.deliver(reportBytes(1)),
              (Status{"Web reporting could not read the device Keychain", 3600, std::nullopt, false}));
  }
  {
    test::TestDelivery delivery;
    EXPECT_EQ(delivery.deliver(reportBytes(1)),
              (Status{"Web reporting is not set up", std::nullopt, std::nullopt, true}));
    // Queues belong to an identity, so without one the report is not saved and no folder is
    // created.
    EXPECT_FALSE(std::filesystem::exists(delivery.folders.pendingReportsFolder()));
  }
  {
    test::TestDelivery delivery;
    delivery.storeTestIdentity(testIdentity());
    EXPECT_EQ(delivery.deliver(), atInterval("Web reporting is connected"));
    EXPECT_EQ(delivery.server.requests(), 0u);
  }
}

// No answer is lined up, so the server accepts. The report must then leave the queue, and the
// preferences must hold the device id, in upper case, as confirmed.
TEST(DeliveryEngineTest, AnAcceptedReportIsDeletedAndConfirmsTheDevice) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  const auto report = reportBytes(1);
  const auto status = delivery.deliver(report);
  EXPECT_EQ(status, atInterval("Report sent to the web"));
  test::expectNoSecret(status);
  EXPECT_EQ(delivery.server.uploadedReports, std::vector<std::string>{report});
  EXPECT_EQ(delivery.server.uploadIdentities.front(), testIdentity());
  EXPECT_TRUE(delivery.queuedNames().empty());
  EXPECT_EQ(delivery.preferences.string(ReportingFlags::confirmedKey), testIdentity().deviceId.upperText());
}

// With zero random bytes each wait is the bottom of its step: 15 seconds after the first failure,
// 30 after the second.
TEST(DeliveryEngineTest, ConsecutiveServerErrorsDoubleTheWait) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  delivery.server.uploadAnswers = {uploadFailure(ReportFailure::http(503)), uploadFailure(ReportFailure::http(503))};
  EXPECT_EQ(delivery.deliver(reportBytes(1)), atInterval("Reports queued for retry", 15));
  // Exactly the announced wait; with any less the next run would send nothing.
  delivery.clock.advance(seconds{15});
  EXPECT_EQ(delivery.deliver(), atInterval("Reports queued for retry", 30));
  EXPECT_EQ(delivery.server.uploadedReports.size(), 2u);
}

// Bytes of 0xFF pick the top of the first step, 30 seconds. After 12 of them 18 remain, and the
// second run reports those once it has saved its own report.
TEST(DeliveryEngineTest, ARunBeforeTheNextRetryQueuesItsReportAndSendsNothing) {
  test::TestDelivery delivery(0xFF);
  delivery.storeTestIdentity(testIdentity());
  delivery.server.uploadAnswers = {uploadFailure(ReportFailure::http(503))};
  EXPECT_EQ(delivery.deliver(reportBytes(1)), atInterval("Reports queued for retry", 30));
  delivery.clock.advance(seconds{12});
  const auto later = reportBytes(2, 60);
  EXPECT_EQ(delivery.deliver(later), atInterval("Reports queued for retry", 18));
  EXPECT_TRUE(delivery.isPending(later));
  EXPECT_EQ(delivery.server.uploadedReports.size(), 1u);
}

// The 120 seconds asked for become the base of the next step, which spans 120 to 240, and 0xFF
// picks 240. Without the raise the second failure in a row would wait 60.
TEST(DeliveryEngineTest, ARateLimitRaisesTheNextBackOffStep) {
  test::TestDelivery delivery(0xFF);
  delivery.storeTestIdentity(testIdentity());
  delivery.server.uploadAnswers = {uploadFailure(ReportFailure::rateLimited(120)),
                                   uploadFailure(ReportFailure::http(503))};
  EXPECT_EQ(delivery.deliver(reportBytes(1)), atInterval("Report limit reached. Reports queued for retry", 120));
  delivery.clock.advance(seconds{120});
  EXPECT_EQ(delivery.deliver(), atInterval("Reports queued for retry", 240));
}

// The cut to one day must reach the stored retry time as well as the status; otherwise the last
// run here, a day later, would still be waiting.
TEST(DeliveryEngineTest, NoWaitReachesBeyondOneDay) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  delivery.server.uploadAnswers = {uploadFailure(ReportFailure::rateLimited(1e9))};
  EXPECT_EQ(delivery.deliver(reportBytes(1)), atInterval("Report limit reached. Reports queued for retry", 86'400));
  // nextRetry is now + one day: a run just before still waits, one at that time sends.
  EXPECT_EQ(delivery.deliver(), atInterval("Reports queued for retry", 86'400));
  delivery.clock.advance(seconds{86'399});
  EXPECT_EQ(delivery.deliver(), atInterval("Reports queued for retry", 1));
  delivery.clock.advance(seconds{1});
  EXPECT_EQ(delivery.deliver(), atInterval("Report sent to the web"));
}

// The rejection outlasts the run that met it: the second run sends nothing and words its request
// for setup differently, while the report stays queued.
TEST(DeliveryEngineTest, AfterA401TheNextRunAsksForSetup) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  delivery.server.uploadAnswers = {uploadFailure(ReportFailure::http(401))};
  const auto report = reportBytes(1);
  delivery.deliver(report);
  const auto status = delivery.deliver();
  EXPECT_EQ(status, (Status{"Set up web reporting again to continue.", std::nullopt, std::nullopt, true}));
  test::expectNoSecret(status);
  EXPECT_TRUE(delivery.isPending(report));
  EXPECT_EQ(delivery.server.uploadedReports.size(), 1u);
}

TEST(DeliveryEngineTest, ARefusedReportDoesNotHoldUpTheNext) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  delivery.server.uploadAnswers = {uploadFailure(ReportFailure::http(413))};
  const auto first = reportBytes(1);
  const auto second = reportBytes(2, 60);
  // The first report goes straight into the queue, so that the single run below finds two reports
  // and meets the refusal before the acceptable one.
  ASSERT_TRUE(delivery.engine.queue().createQueueFolder(delivery.queueFolder()));
  ASSERT_TRUE(delivery.engine.queue().enqueue(first, delivery.queueFolder()));
  // The status tells of the set-aside report although the second upload succeeded.
  EXPECT_EQ(delivery.deliver(second), atInterval("Some reports were rejected and retained locally"));
  EXPECT_EQ(delivery.markerOf(first), "Server rejected the report (HTTP 413).");
  // The accepted report is gone. The refused one stays beside its marker, whose name is the
  // report's own plus ".rejected".
  EXPECT_EQ(delivery.queuedNames(),
            (std::vector<std::string>{test::TestDelivery::queuedNameOf(first),
                                      test::TestDelivery::queuedNameOf(first) + ".rejected"}));
  EXPECT_EQ(delivery.server.uploadedReports, (std::vector<std::string>{first, second}));
}

// The clock stands still between the two runs. Unlike a 503, a 404 sets no retry time, so the same
// report is uploaded again at once.
TEST(DeliveryEngineTest, A404LeavesTheNextAttemptAllowedAtOnce) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  delivery.server.uploadAnswers = {uploadFailure(ReportFailure::http(404))};
  const auto report = reportBytes(1);
  EXPECT_EQ(delivery.deliver(report), atInterval("Web reporting failed (HTTP 404)"));
  EXPECT_EQ(delivery.deliver(), atInterval("Report sent to the web"));
  EXPECT_EQ(delivery.server.uploadedReports, (std::vector<std::string>{report, report}));
}

TEST(DeliveryEngineTest, LocalFilesThatCannotBeSentAreSetAsideForGood) {
  struct Case {
    const char* why;
    std::string bytes;
  };
  const auto valid = reportBytes(1);
  // Trailing spaces are allowed after JSON, so the first file differs from a good report by its
  // size alone. For a report of n bytes the padding is the limit plus one, minus n.
  const Case cases[] = {
      {"one byte past the largest report", valid + std::string(kLargestReportBytes + 1 - valid.size(), ' ')},
      {"not a report", "{\"schemaVersion\":1}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::TestDelivery delivery;
    delivery.storeTestIdentity(testIdentity());
    const auto file = delivery.queueFolder() / "2024-05-01T10:20:30Z-0F8FAD5B-D9CB-469F-A165-000000000001.json";
    // Written into the queue folder directly, so the file is there whether or not enqueue would
    // take such bytes.
    test::writeFile(file, c.bytes);
    // The second run finds the marker already in place and must give the same status, again
    // without a request.
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(delivery.deliver(), atInterval("Some reports were rejected and retained locally"));
    }
    EXPECT_EQ(test::readFile(ReportQueue::rejectedMarker(file)), "Invalid local report");
    // Setting aside adds a marker and leaves the report's own bytes as they were.
    EXPECT_EQ(test::readFile(file), c.bytes);
    EXPECT_EQ(delivery.server.requests(), 0u);
  }
}

TEST(DeliveryEngineTest, TheLargestReportIsStillSent) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  const auto valid = reportBytes(1);
  // Padded to exactly the limit, one space short of the oversized case above. The upload is
  // compared byte for byte, so the spaces must arrive too.
  const auto largest = valid + std::string(kLargestReportBytes - valid.size(), ' ');
  EXPECT_EQ(delivery.deliver(largest), atInterval("Report sent to the web"));
  EXPECT_EQ(delivery.server.uploadedReports, std::vector<std::string>{largest});
}

// Reports that were set aside still count towards kQueueLimit. A queue filled with them has no
// room for a new report and nothing that may be sent.
TEST(DeliveryEngineTest, AQueueFullOfSetAsideReportsRefusesTheNewOneAndSendsNothing) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  const auto& queue = delivery.engine.queue();
  const auto folder = delivery.queueFolder();
  ASSERT_TRUE(queue.createQueueFolder(folder));
  for (unsigned i = 0; i < kQueueLimit; ++i) {
    const auto report = reportBytes(i, i);
    ASSERT_TRUE(queue.enqueue(report, folder));
    ASSERT_TRUE(queue.setAside(folder / test::TestDelivery::queuedNameOf(report), kInvalidLocalReport));
  }
  const auto newest = reportBytes(1000, 3600);
  // The message speaks of the retained reports and not of the new one, so the check for its file
  // below is what shows that it was not saved.
  EXPECT_EQ(delivery.deliver(newest), atInterval("Some reports were rejected and retained locally"));
  EXPECT_FALSE(std::filesystem::exists(folder / test::TestDelivery::queuedNameOf(newest)));
  EXPECT_EQ(delivery.server.requests(), 0u);
}

TEST(DeliveryEngineTest, ALongQueueGoesOutTenAtATimeOldestFirst) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  std::vector<std::string> reports;
  ASSERT_TRUE(delivery.engine.queue().createQueueFolder(delivery.queueFolder()));
  // Enqueued newest first: the order sent must still be by collection time.
  for (unsigned i = 25; i-- > 0;) {
    // i runs from 24 down to 0 and each report is put in front, so the vector ends up oldest
    // first. The numbers run the other way, 100 for the oldest and 76 for the newest, so sending
    // by number instead of by time would fail the test.
    reports.insert(reports.begin(), reportBytes(100 - i, i));
    ASSERT_TRUE(delivery.engine.queue().enqueue(reports.front(), delivery.queueFolder()));
  }
  // sentSoFar is a running total over the runs, not the count of one run.
  for (const auto& run : test::twentyFiveReportRuns(kInterval)) {
    EXPECT_EQ(delivery.deliver(), run.status);
    EXPECT_EQ(delivery.server.uploadedReports.size(), run.sentSoFar);
  }
  EXPECT_EQ(delivery.server.uploadedReports, reports);
  EXPECT_TRUE(delivery.queuedNames().empty());
}

TEST(DeliveryEngineTest, AFullDiskLeavesTheQueueUnchanged) {
  test::TestDelivery delivery(0, failingWrite);
  delivery.storeTestIdentity(testIdentity());
  const auto queued = delivery.queueFolder() / "2024-05-01T10:00:00Z-0F8FAD5B-D9CB-469F-A165-000000000001.json";
  // Written by the test helper, because the engine's own writer fails on each call here. The text
  // is not a report, yet it must survive unchanged.
  test::writeFile(queued, "queued earlier");
  EXPECT_EQ(delivery.deliver(reportBytes(2)), atInterval("Could not save the web report queue"));
  EXPECT_EQ(delivery.queuedNames(), std::vector<std::string>{queued.filename().string()});
  EXPECT_EQ(test::readFile(queued), "queued earlier");
  EXPECT_EQ(delivery.server.requests(), 0u);
}

TEST(DeliveryEngineTest, AQueueFolderThatIsALinkIsNotUsed) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  std::filesystem::create_directories(delivery.home / "elsewhere");
  // The parent folder must exist before a link can be made in the place of the queue folder.
  std::filesystem::create_directories(delivery.folders.pendingReportsFolder());
  std::filesystem::create_directory_symlink(delivery.home / "elsewhere", delivery.queueFolder());
  EXPECT_EQ(delivery.deliver(reportBytes(1)), atInterval("Could not save the web report queue"));
  // Had the engine followed the link, the report would have landed here.
  EXPECT_TRUE(std::filesystem::is_empty(delivery.home / "elsewhere"));
  EXPECT_EQ(delivery.server.requests(), 0u);
}

// The stop is requested before the run starts, yet the report is saved and so not lost. The run
// then ends like a failed attempt, with the first wait of 15 seconds.
TEST(DeliveryEngineTest, AStoppedRunSendsNothingAndRetriesLater) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  std::stop_source stop;
  stop.request_stop();
  const auto report = reportBytes(1);
  EXPECT_EQ(delivery.engine.deliver(report, stop.get_token()), atInterval("Reports queued for retry", 15));
  EXPECT_TRUE(delivery.isPending(report));
  EXPECT_EQ(delivery.server.requests(), 0u);
}

// Each identity has its own queue folder. The 503 leaves the stale report with the old identity;
// the new one finds its own queue empty and reports no wait, though the clock has not moved.
TEST(DeliveryEngineTest, ReportsOfAnEarlierIdentityAreNotSent) {
  test::TestDelivery delivery;
  const auto old = testIdentity(1);
  const auto renewed = testIdentity(3);
  delivery.storeTestIdentity(old);
  delivery.server.uploadAnswers = {uploadFailure(ReportFailure::http(503))};
  const auto stale = reportBytes(1);
  delivery.deliver(stale);
  ASSERT_TRUE(delivery.engine.saveIdentity(renewed));
  EXPECT_EQ(delivery.deliver(), atInterval("Web reporting is connected"));
  EXPECT_TRUE(delivery.isPending(stale, old));
  EXPECT_EQ(delivery.server.uploadedReports.size(), 1u);
}

}  // namespace
}  // namespace vesk
