#pragma once

#include <string>
#include <string_view>

#include "app/reporting/report_api_error.h"

namespace vesk::report_api {

// The text unchanged when it is an https URL with a host, an optional port,
// no user, password, query or fragment (not even empty ones) and a path
// that is empty or "/"; `invalidConfiguration` otherwise.
ReportResult<std::string> validatedBaseURL(std::string_view text);

// A validated base with "api/v1/" and the endpoint path appended as path
// components: "https://host" and "https://host/" both give
// "https://host/api/v1/reports" for "reports".
std::string endpointURL(std::string_view base, std::string_view path);

}  // namespace vesk::report_api
