/*
 * Checks the sentence setupFailureMessage returns for an error, using a table of errors and
 * expected texts. Four rows have a sentence of their own and the others share the generic one.
 */
#include "app/reporting/report_api.h"

#include <gtest/gtest.h>

namespace vesk::report_api {
namespace {

using Kind = ReportFailure::Kind;

TEST(SetupFailureMessageTest, SentenceForEachError) {
  const std::string generic = "Could not complete setup. Check your connection and try again.";
  struct Case {
    ReportError error;
    std::string sentence;
  };
  // The type of failure matters as well as its meaning: http(429) has its own sentence, while
  // rateLimited(60) gets the generic one and its wait is not mentioned. A PlatformError's own
  // text, such as "offline", is not shown either.
  const Case cases[] = {
      {ReportFailure::http(400), "The service could not use that address. Check it and try again."},
      {ReportFailure::http(429), "Too many requests. Wait a few minutes and try again."},
      {ReportFailure::of(Kind::keychain),
       "The Mac could not save its credentials in Keychain. Unlock Keychain and try again."},
      {ReportFailure::of(Kind::enrollmentExpired),
       "The request expired. Check your work address and request a new email."},
      {ReportFailure::rateLimited(60), generic},
      {ReportFailure::http(500), generic},
      {ReportFailure::http(404), generic},
      {ReportFailure::of(Kind::invalidResponse), generic},
      {ReportFailure::of(Kind::invalidConfiguration), generic},
      {ReportFailure::of(Kind::randomUnavailable), generic},
      {PlatformError{PlatformError::Kind::transport, "offline", {}}, generic},
      {PlatformError{PlatformError::Kind::cancelled, "cancelled", {}}, generic},
  };
  for (const auto& c : cases) EXPECT_EQ(setupFailureMessage(c.error), c.sentence);
}

}  // namespace
}  // namespace vesk::report_api
