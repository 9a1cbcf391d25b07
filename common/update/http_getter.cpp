#include "common/update/http_getter.h"

#include <curl/curl.h>

#include <memory>

#include "common/https/curl_defaults.h"
#include "common/https/curl_transfer.h"
#include "common/text.h"

namespace vesk {
namespace {

constexpr long kConnectSeconds = 20;
// No byte for this long counts as a stalled request.
constexpr long kIdleSeconds = 20;
constexpr long kTransferSeconds = 180;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Hands the final response to the sink: its status and announced length
// when the head is complete, then the body.
class SinkReceiver final : public CurlTransfer::Receiver {
 public:
  explicit SinkReceiver(HttpResponseSink& sink) : sink_(sink) {}

  void headBegins() override {
    contentLength_.reset();
    chunked_ = false;
  }

  bool header(std::string_view name, std::string_view value) override {
    if (equalsIgnoringAsciiCase(name, "content-length")) {
      if (const auto length = parseContentLength(value)) contentLength_ = length;
    } else if (equalsIgnoringAsciiCase(name, "transfer-encoding")) {
      chunked_ = contains(value, "chunked");
    }
    return true;
  }

  bool headEnds(int status) override { return sink_.head(status, chunked_ ? std::nullopt : contentLength_); }

  bool body(std::string_view bytes) override { return sink_.body(bytes); }

 private:
  HttpResponseSink& sink_;
  std::optional<std::uint64_t> contentLength_;
  bool chunked_ = false;
};

}  // namespace

CurlHttpGetter::CurlHttpGetter() : CurlHttpGetter(Options{}) {}

CurlHttpGetter::CurlHttpGetter(Options options) : options_(std::move(options)) { initialiseCurlOnce(); }

std::optional<PlatformError> CurlHttpGetter::get(const std::string& url, HttpResponseSink& sink,
                                                 std::stop_token stop) {
  if (stop.stop_requested()) return PlatformError{PlatformError::Kind::cancelled, "The request was cancelled.", {}};
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return PlatformError{PlatformError::Kind::transport, "The HTTP client could not be created.", {}};

  CURL* h = handle.get();
  SinkReceiver receiver(sink);
  CurlTransfer transfer(h, receiver, stop);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  applySecureHttpsDefaults(h, options_.caFileForTesting);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kIdleSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTransferSeconds);

  const CURLcode result = curl_easy_perform(h);
  if (transfer.stoppedByReceiver() || result == CURLE_OK) return std::nullopt;
  if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
    return PlatformError{PlatformError::Kind::cancelled, "The request was cancelled.", {}};
  }
  return PlatformError{PlatformError::Kind::transport, transfer.describe(result), {}};
}

}  // namespace vesk
