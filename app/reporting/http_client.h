#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/reporting/report_api_error.h"

namespace vesk {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One HTTP answer, whatever its status.
struct HttpAnswer {
  int status = 0;
  HttpHeaders headers;  // of the final answer, in order received
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// The reporting client's HTTP client over libcurl: HTTPS only, a redirect
// is never followed (the 3xx answer is the result), no cookies, cache,
// credentials, .netrc or proxy, peer and host verification always on.
// Connections are kept and reused between requests; concurrent requests
// each get their own connection.
class HttpClient {
 public:
  struct Limits {
    // No byte in either direction for this long ends the request.
    std::chrono::milliseconds idle{20'000};
    // The whole request, connection included.
    std::chrono::milliseconds total{30'000};
    // The per-request value; it only bites when shorter than `total`.
    std::chrono::milliseconds request{60'000};
    // A longer answer body is refused without reading the rest.
    std::size_t maxBodyBytes = 1024 * 1024;
  };

  struct Options {
    // Tests only: trust this CA file instead of the system store.
    std::optional<std::filesystem::path> caFileForTesting;
    Limits limits;
  };

  HttpClient();
  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // POSTs `body` to an https `url`. `headers` are set in order after
  // "Content-Type: application/json"; a later one replaces an earlier one
  // of the same name. Transport errors, time-outs and cancellation come back
  // as PlatformError (transport, transport, cancelled); an answer that is
  // not HTTP or whose body exceeds the limit is `invalidResponse`.
  ReportResult<HttpAnswer> post(const std::string& url, std::string_view body, const HttpHeaders& headers,
                                std::stop_token stop = {});

 private:
  struct Pool;
  Options options_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace vesk
