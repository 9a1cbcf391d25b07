#include "common/update/http_getter.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "common/https/curl_defaults.h"

namespace vesk {
namespace {

constexpr long kConnectSeconds = 20;
// No byte for this long counts as a stalled request.
constexpr long kIdleSeconds = 20;
constexpr long kTransferSeconds = 180;

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// State of one exchange, shared with libcurl's callbacks.
struct Exchange {
  CURL* handle = nullptr;
  HttpResponseSink* sink = nullptr;
  std::stop_token stop;
  std::optional<std::uint64_t> contentLength;
  bool chunked = false;
  bool headDelivered = false;
  bool stoppedBySink = false;

  // One header line; the empty line closes a head. Informational (1xx)
  // heads are skipped, the next one follows.
  bool headerLine(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
      contentLength.reset();
      chunked = false;
      return true;
    }
    const auto content = trim(line);
    if (content.empty()) {
      long status = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      if (status >= 100 && status < 200) return true;
      headDelivered = true;
      return sink->head(static_cast<int>(status), chunked ? std::nullopt : contentLength);
    }
    const auto colon = content.find(':');
    if (colon == std::string_view::npos) return true;
    const auto name = trim(content.substr(0, colon));
    const auto value = trim(content.substr(colon + 1));
    if (equalsIgnoringCase(name, "content-length")) {
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (error == std::errc() && end == value.data() + value.size()) contentLength = length;
    } else if (equalsIgnoringCase(name, "transfer-encoding")) {
      chunked = value.find("chunked") != std::string_view::npos;
    }
    return true;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  auto& exchange = *static_cast<Exchange*>(context);
  const std::size_t length = size * count;
  if (!exchange.headerLine(std::string_view(data, length))) {
    exchange.stoppedBySink = true;
    return 0;
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
  auto& exchange = *static_cast<Exchange*>(context);
  const std::size_t length = size * count;
  if (!exchange.sink->body(std::string_view(data, length))) {
    exchange.stoppedBySink = true;
    return 0;
  }
  return length;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Exchange*>(context)->stop.stop_requested() ? 1 : 0;
}

}  // namespace

CurlHttpGetter::CurlHttpGetter() : CurlHttpGetter(Options{}) {}

CurlHttpGetter::CurlHttpGetter(Options options) : options_(std::move(options)) { initialiseCurlOnce(); }

std::optional<PlatformError> CurlHttpGetter::get(const std::string& url, HttpResponseSink& sink,
                                                 std::stop_token stop) {
  if (stop.stop_requested()) return PlatformError{PlatformError::Kind::cancelled, "The request was cancelled.", {}};
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return PlatformError{PlatformError::Kind::transport, "The HTTP client could not be created.", {}};

  Exchange exchange;
  exchange.handle = handle.get();
  exchange.sink = &sink;
  exchange.stop = stop;
  char errorText[CURL_ERROR_SIZE] = {};

  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  applySecureHttpsDefaults(h, options_.caFileForTesting);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kIdleSeconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kTransferSeconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);

  const CURLcode result = curl_easy_perform(h);
  if (exchange.stoppedBySink || result == CURLE_OK) return std::nullopt;
  if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) {
    return PlatformError{PlatformError::Kind::cancelled, "The request was cancelled.", {}};
  }
  std::string description = curl_easy_strerror(result);
  if (errorText[0] != '\0') description += std::string(": ") + errorText;
  return PlatformError{PlatformError::Kind::transport, std::move(description), {}};
}

}  // namespace vesk
