#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/platform_error.h"

namespace vesk {

// Receives one HTTP response as it arrives. Either callback may return false
// to end the exchange early; the GET then ends without an error, because the
// receiver already knows why it stopped.
class HttpResponseSink {
 public:
  virtual ~HttpResponseSink() = default;
  // The final response head: status code and the announced Content-Length,
  // absent when the response announces none (chunked or close-delimited).
  virtual bool head(int status, std::optional<std::uint64_t> contentLength) = 0;
  // The next piece of the body, in order.
  virtual bool body(std::string_view bytes) = 0;
};

// A plain GET, streaming the response into a sink.
class HttpGetter {
 public:
  virtual ~HttpGetter() = default;
  // Nothing when the response was received completely or the sink ended it;
  // a transport error otherwise, or `cancelled` once `stop` is requested.
  virtual std::optional<PlatformError> get(const std::string& url, HttpResponseSink& sink,
                                           std::stop_token stop = {}) = 0;
};

// The update client over libcurl: HTTPS only, never follows a redirect (the
// 3xx response itself is the result), no cookies, cache, credentials or
// .netrc, peer and host verification against the system's trust store.
// Connect and idle limit 20 s, whole-transfer limit 180 s.
class CurlHttpGetter final : public HttpGetter {
 public:
  struct Options {
    // Tests only: trust this CA file instead of the system store.
    std::optional<std::filesystem::path> caFileForTesting;
  };

  CurlHttpGetter();
  explicit CurlHttpGetter(Options options);

  std::optional<PlatformError> get(const std::string& url, HttpResponseSink& sink,
                                   std::stop_token stop = {}) override;

 private:
  Options options_;
};

}  // namespace vesk
