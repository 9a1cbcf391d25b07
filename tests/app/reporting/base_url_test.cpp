#include "app/reporting/base_url.h"

#include <gtest/gtest.h>

#include "app/reporting/report_api.h"
#include "tests/app/reporting/report_api_test_support.h"

namespace vesk::report_api {
namespace {

using test::failed;
using test::outcomeOf;
using Kind = ReportFailure::Kind;

TEST(BaseUrlTest, AcceptsOnlyHttpsOriginsWithAnEmptyOrRootPath) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"https://reporting.example.com", true},         // empty path
      {"https://reporting.example.com/", true},        // path "/"
      {"HTTPS://reporting.example.com/", true},        // scheme compared lower-cased
      {"https://reporting.example.com:8443/", true},   // explicit port
      {"https://127.0.0.1:65535", true},               // highest port
      {"https://[::1]:8443/", true},                   // IP literal
      {"http://reporting.example.com/", false},        // not https
      {"ftp://reporting.example.com/", false},         // not https
      {"reporting.example.com", false},                // no scheme
      {"https://reporting.example.com/api", false},    // other path
      {"https://reporting.example.com//", false},      // other path
      {"https://user@reporting.example.com/", false},  // user
      {"https://user:pw@reporting.example.com/", false},  // user and password
      {"https://@reporting.example.com/", false},      // empty user part
      {"https://reporting.example.com/?a=1", false},   // query
      {"https://reporting.example.com/?", false},      // empty query
      {"https://reporting.example.com?", false},       // empty query, no path
      {"https://reporting.example.com/#top", false},   // fragment
      {"https://reporting.example.com#", false},       // empty fragment
      {"https://", false},                             // no host
      {"https:///", false},                            // empty host
      {"https://:443/", false},                        // empty host with port
      {"https:reporting.example.com", false},          // no authority
      {"https://reporting.example.com:99999/", false}, // port out of range
      {"https://reporting.example.com:/", false},      // empty port
      {"https://reporting.example.com:8a/", false},    // port not digits
      {"https://report ing.example.com/", false},      // space
      {" https://reporting.example.com/", false},      // leading space
      {"https://rëporting.example.com/", false},       // not ASCII
      {"https://reporting.example.com/%zz", false},    // broken escape
      {"", false},                                     // nothing
  };
  for (const auto& c : cases) {
    const auto result = validatedBaseURL(c.text);
    EXPECT_EQ(result.hasValue(), c.accepted) << c.text;
    if (c.accepted && result) {
      EXPECT_EQ(*result, c.text);
    } else if (!c.accepted) {
      EXPECT_EQ(outcomeOf(result), failed(Kind::invalidConfiguration)) << c.text;
    }
  }
}

TEST(BaseUrlTest, EndpointPathsGoBelowApiV1WhateverTheBaseEndsWith) {
  EXPECT_EQ(endpointURL("https://h.example", kReportsPath), "https://h.example/api/v1/reports");
  EXPECT_EQ(endpointURL("https://h.example/", kReportsPath), "https://h.example/api/v1/reports");
  EXPECT_EQ(endpointURL("https://h.example:8443/", kEmailStartPath),
            "https://h.example:8443/api/v1/self-enrollment/start");
}

}  // namespace
}  // namespace vesk::report_api
