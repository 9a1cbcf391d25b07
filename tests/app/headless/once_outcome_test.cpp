/*
 * Checks how a single headless cycle is judged, in two tables of fixed cases. The first maps a
 * delivery sentence to the fate of the report, the second maps the error and web sentences of a
 * RunState to an exit status. Both take their sentences from the shared constants, so rewording
 * one of those changes input and expectation together.
 */
#include "app/headless/once_outcome.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/delivery/status_messages.h"

namespace vesk {
namespace {

using namespace delivery_status;

TEST(OnceOutcomeTest, EveryDeliverySentenceSaysWhatBecameOfTheReport) {
  struct Case {
    // A std::string, so that the shared constants, plain literals and the result of
    // httpFailure(404) fit the same table.
    std::string message;
    ReportFate fate;
  };
  const Case cases[] = {
      {kReportSent, ReportFate::accepted},
      {kQueuedForRetry, ReportFate::queued},
      {kRateLimited, ReportFate::queued},
      // the new report is last in a queue longer than one batch
      {kSendingQueued, ReportFate::queued},
      // the new one may be among the rejected ones
      {kSomeRejected, ReportFate::notDelivered},
      // a run that had no report in its queue
      {kConnected, ReportFate::notDelivered},
      {kDevicePaused, ReportFate::notDelivered},
      {httpFailure(404), ReportFate::notDelivered},
      {kKeychainUnreadable, ReportFate::notDelivered},
      {kNotSetUp, ReportFate::notDelivered},
      {kSetUpAgain, ReportFate::notDelivered},
      {kKeychainRefused, ReportFate::notDelivered},
      {kConfigurationUnusable, ReportFate::notDelivered},
      {kTokenUnusable, ReportFate::notDelivered},
      {kQueueNotSaved, ReportFate::notDelivered},
      {kQueueNotUpdated, ReportFate::notDelivered},
      // only the exact sentence counts
      {"report sent to the web", ReportFate::notDelivered},
      {"", ReportFate::notDelivered},
  };
  for (const auto& c : cases) EXPECT_EQ(reportFate(c.message), c.fate) << c.message;
}

TEST(OnceOutcomeTest, SucceedsOnlyWhenTheAgentReportedAndDeliveryTookOrQueuedIt) {
  struct Case {
    const char* why;
    std::optional<std::string> errorMessage;
    // Absent when no delivery ran, which counts as a failure even when there is no error message
    // either.
    std::optional<std::string> webStatus;
    int exitStatus;
  };
  const Case cases[] = {
      {"accepted", std::nullopt, kReportSent, kExitSuccess},
      {"queued for a retry", std::nullopt, kQueuedForRetry, kExitSuccess},
      {"the agent failed, the queue went out", "Couldn’t generate a monitoring report", kReportSent, kExitFailure},
      {"the agent failed before any delivery", "Monitoring agent is missing", std::nullopt, kExitFailure},
      {"setup required: no delivery ran", std::nullopt, std::nullopt, kExitFailure},
      {"the device was refused", std::nullopt, kDevicePaused, kExitFailure},
      {"the keychain could not be read", std::nullopt, kKeychainUnreadable, kExitFailure},
  };
  for (const auto& c : cases) {
    // Both fields decide: kReportSent gives kExitSuccess without an error message, but
    // kExitFailure once the row also carries one.
    EXPECT_EQ(onceExitStatus(RunState{.errorMessage = c.errorMessage, .webStatus = c.webStatus}), c.exitStatus)
        << c.why;
  }
}

}  // namespace
}  // namespace vesk
