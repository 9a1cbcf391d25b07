#pragma once

#include <string>

#include "app/reporting/http_client.h"
#include "common/sleeper.h"
#include "common/clock.h"
#include "common/random.h"

namespace vesk {

// What the reporting operations take from outside: the HTTP client, the
// time, the random source, waiting, and the built-in base URL of e-mail
// enrolment. The application's composition root owns the real parts; tests
// substitute any part.
struct ReportEnvironment {
  HttpClient& http;
  const Clock& clock;
  RandomSource& random;
  Sleeper& sleeper;
  std::string reportingBaseUrl;
};

}  // namespace vesk
