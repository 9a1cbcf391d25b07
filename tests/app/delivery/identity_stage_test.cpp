/*
 * Exercises the step of a delivery run that settles which identity an upload uses: one already in
 * the keychain, one obtained by sending a deployed enrolment token, or none, which ends in a
 * request for setup. Each test arranges a fresh TestDelivery, calls deliver, setupState or
 * saveIdentity on its engine, and compares the answer with what is left in the keychain, the
 * preferences, the enrolment file and the fake server's records. The preferences are the memory
 * between runs: they hold the refused device, the confirmed device and the fingerprint of the
 * token last sent.
 */
#include "app/delivery/identity_stage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/delivery/delivery_test_support.h"
#include "app/reporting/identity_store.h"
#include "app/reporting/reporting_flags.h"

namespace vesk {
namespace {

using test::reportBytes;
using test::testIdentity;

// Two different tokens, so that a stored fingerprint can belong to a token other than the deployed
// one.
const std::string kToken(64, 'a');
const std::string kOtherToken(64, 'b');

// Both optional numbers stay empty and the last flag is set. A run that sent its report is
// expected with 1800 and false in those places instead.
Status needsSetup(std::string message) { return {std::move(message), std::nullopt, std::nullopt, true}; }

// Writes the mark straight into the preferences, so a test can start from a refused device without
// making the server refuse an upload first.
void reject(test::TestDelivery& d, const Identity& identity = testIdentity()) {
  ReportingFlags(d.preferences).markRejected(identity.deviceId);
}
// The mark names one device. Passing an identity other than the stored one, such as
// testIdentity(9), leaves the stored one unconfirmed.
void confirm(test::TestDelivery& d, const Identity& identity = testIdentity()) {
  ReportingFlags(d.preferences).markConfirmed(identity.deviceId);
}

// The arrange member is a plain function pointer, so the lambdas in the table cannot capture
// anything; their auto& parameter becomes TestDelivery& when they are converted.
struct SetupCase {
  const char* why;
  void (*arrange)(test::TestDelivery&);
  SetupState expected;
};

// An unreadable keychain gives its own state instead of passing for an empty one. A rejected
// identity counts like a missing one, so the deployed file then decides between setupRequired and
// pendingConfirmation. The file counts by its presence alone: even "{" with mode 0644 gives
// pendingConfirmation.
const SetupCase kSetupStates[] = {
    {"the keychain cannot be read", [](auto& d) { d.keychain.findAnswer = KeychainStatus::error; },
     SetupState::keychainUnavailable},
    {"the keychain item is not an identity",
     [](auto& d) { d.keychain.items[test::MemoryKeychain::keyOf(deviceQuery())] = "not json"; },
     SetupState::keychainUnavailable},
    {"nothing at all", [](auto&) {}, SetupState::setupRequired},
    {"only a deployed file", [](auto& d) { d.deployToken(kToken); }, SetupState::pendingConfirmation},
    {"only a deployed file that is not even valid",
     [](auto& d) { test::writeFile(d.folders.enrollmentFile(), "{", 0644); }, SetupState::pendingConfirmation},
    {"an identity not yet confirmed", [](auto& d) { d.storeTestIdentity(testIdentity()); },
     SetupState::pendingConfirmation},
    {"a confirmed identity", [](auto& d) { d.storeTestIdentity(testIdentity()); confirm(d); }, SetupState::ready},
    {"another device was confirmed", [](auto& d) { d.storeTestIdentity(testIdentity()); confirm(d, testIdentity(9)); },
     SetupState::pendingConfirmation},
    {"a rejected identity", [](auto& d) { d.storeTestIdentity(testIdentity()); reject(d); }, SetupState::setupRequired},
    {"a rejected identity and a deployed file",
     [](auto& d) { d.storeTestIdentity(testIdentity()); reject(d); d.deployToken(kToken); },
     SetupState::pendingConfirmation},
};

TEST(IdentityStageTest, SetupStateFollowsKeychainFlagsAndDeployedFile) {
  for (const auto& c : kSetupStates) {
    SCOPED_TRACE(c.why);
    test::TestDelivery delivery;
    c.arrange(delivery);
    EXPECT_EQ(delivery.engine.setupState(), c.expected);
    // Reading the state must stay local: no row may cause a request, whatever the keychain or the
    // file holds.
    EXPECT_EQ(delivery.server.requests(), 0u);
  }
}

// Storing an identity does not confirm it. The mark that turns pendingConfirmation into ready is
// written by the run whose upload the server accepts.
TEST(IdentityStageTest, OneAcceptedUploadConfirmsANewIdentity) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  EXPECT_EQ(delivery.engine.setupState(), SetupState::pendingConfirmation);
  delivery.deliver(reportBytes(1));
  EXPECT_EQ(delivery.engine.setupState(), SetupState::ready);
}

// The rejection is looked at before anything is uploaded, so a refused device ends the run without
// a single request.
TEST(IdentityStageTest, ARejectedIdentityWithoutADeployedFileAsksForSetup) {
  test::TestDelivery delivery;
  delivery.storeTestIdentity(testIdentity());
  reject(delivery);
  EXPECT_EQ(delivery.deliver(reportBytes(1)), needsSetup("Set up web reporting again to continue."));
  EXPECT_EQ(delivery.server.requests(), 0u);
}

TEST(IdentityStageTest, ASpentTokenIsNeverSentAgain) {
  test::TestDelivery delivery;
  delivery.deployToken(kToken);
  // Leaves what an earlier attempt would have left. The preferences hold the token's fingerprint,
  // and the run compares it with the fingerprint of the token in the file.
  delivery.preferences.setString(ReportingFlags::attemptedKey, tokenFingerprint(kToken));
  // The state goes by the file's presence and does not look at whether its token is spent; only
  // the delivery run finds that out.
  EXPECT_EQ(delivery.engine.setupState(), SetupState::pendingConfirmation);
  EXPECT_EQ(delivery.deliver(reportBytes(1)), needsSetup("Set up web reporting again to continue."));
  EXPECT_EQ(delivery.server.requests(), 0u);
}

TEST(IdentityStageTest, ATokenTheServerRefusedCountsAsSpent) {
  test::TestDelivery delivery;
  delivery.deployToken(kToken);
  // A 503 may be temporary, yet the token still counts as spent once it was sent.
  delivery.server.enrollAnswer = unexpected(ReportError(ReportFailure::http(503)));
  EXPECT_EQ(delivery.deliver(reportBytes(1)), needsSetup("The existing enrolment token could not be used."));
  EXPECT_EQ(delivery.preferences.string(ReportingFlags::attemptedKey), tokenFingerprint(kToken));
  // The second run stops at the recorded fingerprint, hence the other message and an enrolment
  // count that stays at 1.
  EXPECT_EQ(delivery.deliver(reportBytes(2)), needsSetup("Set up web reporting again to continue."));
  EXPECT_EQ(delivery.server.enrolments.size(), 1u);
  // A failed enrolment does not delete the file. The fingerprint alone keeps its token from being
  // sent again.
  EXPECT_TRUE(std::filesystem::exists(delivery.folders.enrollmentFile()));
}

// Follows a whole renewal: the stored identity is refused, the token is sent, the new identity
// replaces the old one in the keychain, the rejection is lifted, and the same run uploads the
// report and confirms the new device.
TEST(IdentityStageTest, ATokenEnrolmentMakesTheNewIdentityCurrent) {
  test::TestDelivery delivery;
  const auto renewed = testIdentity(2);  // what the fake server hands out
  delivery.storeTestIdentity(testIdentity());
  reject(delivery);
  delivery.deployToken(kToken, "https://enrol.example.com/");
  const auto report = reportBytes(1);

  const auto status = delivery.deliver(report);
  EXPECT_EQ(status, (Status{"Report sent to the web", 1800, std::nullopt, false}));
  test::expectNoSecret(status);
  ASSERT_EQ(delivery.server.enrolments.size(), 1u);
  EXPECT_EQ(delivery.server.enrolments[0].serverUrl, "https://enrol.example.com/");
  EXPECT_EQ(delivery.server.enrolments[0].token, kToken);
  EXPECT_EQ(loadIdentity(delivery.keychain)->value(), renewed);
  // This key holds the refused device's ID, so an absent value means that no rejection is left.
  EXPECT_EQ(delivery.preferences.string(ReportingFlags::authenticationKey), std::nullopt);
  EXPECT_EQ(delivery.preferences.string(ReportingFlags::confirmedKey), renewed.deviceId.upperText());
  EXPECT_FALSE(std::filesystem::exists(delivery.folders.enrollmentFile()));
  // Exactly one upload, made with the new identity; the refused one was not tried first.
  EXPECT_EQ(delivery.server.uploadIdentities, std::vector<Identity>{renewed});
}

// With a usable identity in the keychain no row enrols. The file is deleted only if its own token
// was already sent; otherwise it stays, ready for a run that finds the identity rejected.
TEST(IdentityStageTest, AUsableIdentityKeepsAnUnspentDeployedFileAndDropsASpentOne) {
  struct Case {
    const char* why;
    std::optional<std::string> attempted;
    bool fileStays;
  };
  const Case cases[] = {
      {"no token was ever sent", std::nullopt, true},
      {"another token was sent", tokenFingerprint(kOtherToken), true},
      {"this token was sent", tokenFingerprint(kToken), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::TestDelivery delivery;
    delivery.storeTestIdentity(testIdentity());
    delivery.deployToken(kToken);
    // Without a value the key stays unset, which is the state before any token was sent.
    if (c.attempted) delivery.preferences.setString(ReportingFlags::attemptedKey, *c.attempted);
    EXPECT_EQ(delivery.deliver(reportBytes(1)), (Status{"Report sent to the web", 1800, std::nullopt, false}));
    EXPECT_EQ(std::filesystem::exists(delivery.folders.enrollmentFile()), c.fileStays);
    EXPECT_TRUE(delivery.server.enrolments.empty());
    EXPECT_EQ(delivery.server.uploadIdentities, std::vector<Identity>{testIdentity()});
  }
}

// Problems with the deployed configuration, whether found locally or by the server, share one
// sentence; other failed enrolment requests share another; and a new identity that cannot be
// stored has its own, because by then the token is used up.
TEST(IdentityStageTest, EnrolmentErrorsBecomeTheirSentences) {
  struct Case {
    const char* why;
    void (*arrange)(test::TestDelivery&);
    Status status;
    // How many enrolment requests reached the server: 0 where the file is refused locally, 1 where
    // the token was sent.
    std::size_t enrolments;
  };
  const Case cases[] = {
      {"the server refuses the configuration",
       [](auto& d) { d.server.enrollAnswer = unexpected(ReportError(ReportFailure::of(ReportFailure::Kind::invalidConfiguration))); },
       needsSetup("The existing enrolment configuration could not be used."), 1},
      {"the deployed server URL is not https",
       [](auto& d) { d.deployToken(kToken, "http://enrol.example.com"); },
       needsSetup("The existing enrolment configuration could not be used."), 0},
      {"the deployed file is readable by others",
       [](auto& d) { std::filesystem::permissions(d.folders.enrollmentFile(), std::filesystem::perms(0644)); },
       needsSetup("The existing enrolment configuration could not be used."), 0},
      {"the server is rate limited",
       [](auto& d) { d.server.enrollAnswer = unexpected(ReportError(ReportFailure::rateLimited(60))); },
       needsSetup("The existing enrolment token could not be used."), 1},
      {"the network is down",
       [](auto& d) { d.server.enrollAnswer = unexpected(ReportError(PlatformError{PlatformError::Kind::transport, "down", {}})); },
       needsSetup("The existing enrolment token could not be used."), 1},
      {"the keychain refuses the new identity",
       [](auto& d) { d.keychain.addAnswer = KeychainStatus::error; },
       {"Could not save the device in Keychain. A new enrolment token is needed.", 3600, std::nullopt, false}, 1},
      {"the keychain refuses the new identity of a rejected device",
       [](auto& d) {
         // The 900 given to the stored identity returns in the expected status, while the row
         // above, with nothing stored, expects 3600.
         d.storeTestIdentity(testIdentity(1, 900));
         reject(d);
         // An item already exists here, so the new identity goes in as an update. The row above
         // has an empty keychain and makes the add fail.
         d.keychain.updateAnswer = KeychainStatus::error;
       },
       {"Could not save the device in Keychain. A new enrolment token is needed.", 900, std::nullopt, false}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::TestDelivery delivery;
    // The file must be in place before arrange runs, because some rows overwrite it or change its
    // permissions.
    delivery.deployToken(kToken);
    c.arrange(delivery);
    const auto status = delivery.deliver(reportBytes(1));
    EXPECT_EQ(status, c.status);
    test::expectNoSecret(status);
    EXPECT_EQ(delivery.server.enrolments.size(), c.enrolments);
    // A failed enrolment ends the run before the upload, also when the server did hand out an
    // identity that could not be stored.
    EXPECT_TRUE(delivery.server.uploadedReports.empty());
    // A token is spent exactly when it was sent.
    EXPECT_EQ(delivery.preferences.string(ReportingFlags::attemptedKey).has_value(), c.enrolments > 0);
  }
}

// A name in the report wins, even an empty one. Without a decodable report that has a name, the
// user-visible system name is used, and the host name if that is missing or empty.
TEST(IdentityStageTest, TheTokenCarriesTheReportsComputerNameOrTheSystemsCutTo150Units) {
  const std::string grin = "\xF0\x9F\x98\x80";  // one surrogate pair in UTF-16
  struct Case {
    const char* why;
    std::optional<std::string> report;
    std::optional<std::string> userVisible, host;
    std::string sent;
  };
  // The limit counts UTF-16 units, not bytes or characters. In the row with the cut pair, 149
  // letters and one two-unit character make 151 units; cutting at 150 keeps half of the pair,
  // which is sent as U+FFFD, the bytes EF BF BD.
  const Case cases[] = {
      {"the report's name", reportBytes(1, 0, "Studio Mac"), "System Mac", "host", "Studio Mac"},
      {"the report's empty name, unchanged", reportBytes(1, 0, ""), "System Mac", "host", ""},
      {"200 characters from the report", reportBytes(1, 0, std::string(200, 'n')), "System Mac", "host",
       std::string(150, 'n')},
      {"a pair cut in half", reportBytes(1, 0, std::string(149, 'n') + grin), "System Mac", "host",
       std::string(149, 'n') + "\xEF\xBF\xBD"},
      {"a report without a name", reportBytes(1, 0, std::nullopt), "System Mac", "host", "System Mac"},
      {"a report that does not decode", "{not json", "System Mac", "host", "System Mac"},
      {"no report", std::nullopt, "System Mac", "host", "System Mac"},
      {"no user-visible name", std::nullopt, std::nullopt, "host", "host"},
      {"an empty user-visible name", std::nullopt, "", "host", "host"},
      {"a long system name", std::nullopt, std::string(151, 's'), "host", std::string(150, 's')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::TestDelivery delivery;
    delivery.deployToken(kToken);
    delivery.computerNames.userVisible = c.userVisible;
    delivery.computerNames.host = c.host;
    // The report may be absent altogether; the run still enrols with the deployed token.
    delivery.engine.deliver(c.report, {});
    ASSERT_EQ(delivery.server.enrolments.size(), 1u);
    EXPECT_EQ(delivery.server.enrolments[0].computerName, c.sent);
  }
}

// A device that is backing off after a 503 and was then refused.
void backOffThenReject(test::TestDelivery& delivery) {
  // The order matters: the upload has to fail before the device is marked rejected, since a
  // rejected identity uploads nothing and would never start a back-off.
  delivery.storeTestIdentity(testIdentity());
  delivery.server.uploadAnswers = {unexpected(ReportError(ReportFailure::http(503)))};
  delivery.deliver(reportBytes(1));
  reject(delivery);
}

TEST(IdentityStageTest, SavingAnIdentityClearsTheRejectionAndTheBackOff) {
  test::TestDelivery delivery;
  backOffThenReject(delivery);
  // Confirms the old device, so the check below can show that saving leaves this mark alone.
  confirm(delivery);

  ASSERT_TRUE(delivery.engine.saveIdentity(testIdentity(4)));
  EXPECT_EQ(loadIdentity(delivery.keychain)->value(), testIdentity(4));
  EXPECT_EQ(delivery.preferences.string(ReportingFlags::authenticationKey), std::nullopt);
  // The mark still names the old device. It does not match the new one, so the new identity counts
  // as unconfirmed until an upload is accepted.
  EXPECT_EQ(delivery.preferences.string(ReportingFlags::confirmedKey), testIdentity().deviceId.upperText());
  // The new identity's first report goes out at once.
  EXPECT_EQ(delivery.deliver(reportBytes(2)), (Status{"Report sent to the web", 1800, std::nullopt, false}));
}

TEST(IdentityStageTest, AnIdentityTheKeychainRefusesChangesNothing) {
  test::TestDelivery delivery;
  backOffThenReject(delivery);
  // An identity is already stored, so saving another one is an update, and that is the call that
  // has to fail.
  delivery.keychain.updateAnswer = KeychainStatus::error;

  const auto saved = delivery.engine.saveIdentity(testIdentity(4));
  ASSERT_FALSE(saved);
  EXPECT_EQ(std::get<ReportFailure>(saved.error()), ReportFailure::of(ReportFailure::Kind::keychain));
  EXPECT_EQ(delivery.preferences.string(ReportingFlags::authenticationKey), testIdentity().deviceId.upperText());
  // Undo both obstacles by hand. With the rejection still in place the next run would end in the
  // setup message and never show whether the back-off survived.
  delivery.keychain.updateAnswer.reset();
  delivery.preferences.remove(ReportingFlags::authenticationKey);
  // The back-off from the 503 is still running, so the run keeps the report queued instead of
  // sending it.
  EXPECT_EQ(delivery.deliver(), (Status{"Reports queued for retry", 1800, 15, false}));
}

}  // namespace
}  // namespace vesk
