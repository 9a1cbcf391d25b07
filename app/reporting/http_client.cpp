#include "app/reporting/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>

#include "common/https/curl_defaults.h"
#include "common/text.h"

namespace vesk {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Idle transfer slots kept for reuse; each keeps its open connections.
constexpr std::size_t kSlotsKept = 4;
// The transfer loop looks at the clock and the stop token at least this often.
constexpr milliseconds kLongestPoll{1000};
constexpr milliseconds kBackstop{1000};

PlatformError transportError(std::string description) {
  return PlatformError{PlatformError::Kind::transport, std::move(description), {}};
}

ReportError invalidResponse() { return ReportFailure::of(ReportFailure::Kind::invalidResponse); }

// A multi handle with one easy handle. The connections of finished requests
// stay in the multi handle, so the next request through this slot reuses
// them.
struct Slot {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();

  Slot() = default;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
  bool usable() const { return multi != nullptr && easy != nullptr; }
};

// What libcurl's callbacks see of one request.
struct Exchange {
  HttpAnswer answer;
  std::size_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
  steady_clock::time_point lastActivity;
  curl_off_t bytesSeen = 0;

  void touch() { lastActivity = steady_clock::now(); }

  bool headerLine(std::string_view line) {
    touch();
    if (startsWith(line, "HTTP/")) {
      // A new head (after an informational one): only the last one counts.
      answer.headers.clear();
      return true;
    }
    const auto content = trimWhitespace(line);
    const auto colon = content.find(':');
    if (content.empty() || colon == std::string_view::npos) return true;
    const auto name = trimWhitespace(content.substr(0, colon));
    const auto value = trimWhitespace(content.substr(colon + 1));
    if (equalsIgnoringAsciiCase(name, "content-length")) {
      std::uint64_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (error == std::errc() && end == value.data() + value.size() && length > maxBodyBytes) {
        bodyTooLarge = true;
        return false;
      }
    }
    answer.headers.emplace_back(std::string(name), std::string(value));
    return true;
  }

  bool bodyPiece(std::string_view piece) {
    touch();
    if (piece.size() > maxBodyBytes - answer.body.size()) {
      bodyTooLarge = true;
      return false;
    }
    answer.body.append(piece);
    return true;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* context) {
  const std::size_t length = size * count;
  return static_cast<Exchange*>(context)->headerLine(std::string_view(data, length)) ? length : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* context) {
  const std::size_t length = size * count;
  return static_cast<Exchange*>(context)->bodyPiece(std::string_view(data, length)) ? length : 0;
}

// Bytes sent count as activity as much as bytes received.
int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& exchange = *static_cast<Exchange*>(context);
  if (downloaded + uploaded != exchange.bytesSeen) {
    exchange.bytesSeen = downloaded + uploaded;
    exchange.touch();
  }
  return 0;
}

// Content-Type first, then the caller's headers; a later name replaces an
// earlier one. "Expect:" keeps libcurl from waiting for a 100 answer.
struct HeaderList {
  curl_slist* list = nullptr;

  explicit HeaderList(const HttpHeaders& extra) {
    HttpHeaders merged{{"Content-Type", "application/json"}};
    for (const auto& [name, value] : extra) {
      const auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const auto& entry) { return equalsIgnoringAsciiCase(entry.first, name); });
      if (same != merged.end()) {
        same->second = value;
      } else {
        merged.emplace_back(name, value);
      }
    }
    merged.emplace_back("Expect", "");
    for (const auto& [name, value] : merged) {
      const std::string line = value.empty() ? name + ":" : name + ": " + value;
      curl_slist* grown = curl_slist_append(list, line.c_str());
      if (grown == nullptr) {
        curl_slist_free_all(list);
        list = nullptr;
        return;
      }
      list = grown;
    }
  }
  ~HeaderList() { curl_slist_free_all(list); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
};

milliseconds untilOrZero(steady_clock::time_point when, steady_clock::time_point now) {
  return when > now ? std::chrono::ceil<milliseconds>(when - now) : milliseconds{0};
}

void prepare(CURL* h, const std::string& url, std::string_view body, curl_slist* headers,
             const HttpClient::Options& options, Exchange& exchange, char* errorText) {
  const auto& limits = options.limits;
  const milliseconds total = std::min(limits.total, limits.request);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // A null pointer would make libcurl read the body from stdin.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  applySecureHttpsDefaults(h, options.caFileForTesting);
  // The transfer loop enforces the limits; libcurl's own time-outs are only
  // a backstop, a little later so they never fire first.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>((std::min(limits.idle, total) + kBackstop).count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>((total + kBackstop).count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &exchange);
}

enum class Ended { finished, cancelled, idle, total, failed };

struct Transfer {
  Ended ended = Ended::failed;
  CURLcode result = CURLE_FAILED_INIT;
  long status = 0;
};

// Drives one prepared request to its end: finished, cancelled, out of
// time, or failed inside libcurl.
Transfer run(Slot& slot, Exchange& exchange, milliseconds idle, milliseconds total, const std::stop_token& stop) {
  Transfer transfer;
  const auto deadline = steady_clock::now() + total;
  exchange.touch();
  if (curl_multi_add_handle(slot.multi, slot.easy) != CURLM_OK) return transfer;
  {
    CURLM* multi = slot.multi;
    // Wakes the wait below at once, so a cancelled request ends promptly.
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    while (true) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (running == 0) {
        transfer.ended = Ended::finished;
        break;
      }
      if (stop.stop_requested()) {
        transfer.ended = Ended::cancelled;
        break;
      }
      const auto now = steady_clock::now();
      const auto idleEnd = exchange.lastActivity + idle;
      if (now >= deadline || now >= idleEnd) {
        transfer.ended = now >= deadline ? Ended::total : Ended::idle;
        break;
      }
      const auto wait =
          std::clamp(std::min(untilOrZero(deadline, now), untilOrZero(idleEnd, now)), milliseconds{1}, kLongestPoll);
      if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) break;
    }
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(slot.multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == slot.easy) transfer.result = message->data.result;
  }
  curl_easy_getinfo(slot.easy, CURLINFO_RESPONSE_CODE, &transfer.status);
  // An unfinished transfer's connection is closed here, a finished one's
  // stays with the multi handle for the next request.
  curl_multi_remove_handle(slot.multi, slot.easy);
  return transfer;
}

}  // namespace

std::optional<std::string> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringAsciiCase(key, name)) return value;
  }
  return std::nullopt;
}

struct HttpClient::Pool {
  std::mutex mutex;
  std::vector<std::unique_ptr<Slot>> idle;

  std::unique_ptr<Slot> acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto slot = std::move(idle.back());
        idle.pop_back();
        return slot;
      }
    }
    auto slot = std::make_unique<Slot>();
    return slot->usable() ? std::move(slot) : nullptr;
  }

  void release(std::unique_ptr<Slot> slot) {
    // Drops the options, which point into the finished request; keeps the
    // connections.
    curl_easy_reset(slot->easy);
    std::lock_guard lock(mutex);
    if (idle.size() < kSlotsKept) idle.push_back(std::move(slot));
  }
};

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : options_(std::move(options)), pool_(std::make_unique<Pool>()) {
  initialiseCurlOnce();
}

HttpClient::~HttpClient() = default;

ReportResult<HttpAnswer> HttpClient::post(const std::string& url, std::string_view body, const HttpHeaders& headers,
                                          std::stop_token stop) {
  const PlatformError cancelled{PlatformError::Kind::cancelled, "The request was cancelled.", {}};
  if (stop.stop_requested()) return unexpected(ReportError(cancelled));
  if (!startsWith(lowerAscii(url), "https://")) {
    return unexpected(ReportError(ReportFailure::of(ReportFailure::Kind::invalidConfiguration)));
  }
  HeaderList headerList(headers);
  if (headerList.list == nullptr) {
    return unexpected(ReportError(transportError("The request headers could not be built.")));
  }
  auto slot = pool_->acquire();
  if (!slot) return unexpected(ReportError(transportError("The HTTP client could not be created.")));

  const Limits& limits = options_.limits;
  const milliseconds total = std::min(limits.total, limits.request);
  Exchange exchange;
  exchange.maxBodyBytes = limits.maxBodyBytes;
  char errorText[CURL_ERROR_SIZE] = {};
  prepare(slot->easy, url, body, headerList.list, options_, exchange, errorText);
  const Transfer transfer = run(*slot, exchange, limits.idle, total, stop);
  pool_->release(std::move(slot));

  switch (transfer.ended) {
    case Ended::cancelled:
      return unexpected(ReportError(cancelled));
    case Ended::idle:
      return unexpected(ReportError(transportError("The request timed out: the server sent nothing for " +
                                                   std::to_string(limits.idle.count()) + " ms.")));
    case Ended::total:
      return unexpected(ReportError(
          transportError("The request timed out: it took longer than " + std::to_string(total.count()) + " ms.")));
    case Ended::failed:
      if (transfer.result == CURLE_FAILED_INIT) {
        return unexpected(ReportError(transportError("The HTTP transfer failed.")));
      }
      break;
    case Ended::finished:
      break;
  }
  if (exchange.bodyTooLarge) return unexpected(invalidResponse());
  if (transfer.result == CURLE_OK) {
    if (transfer.status < 100 || transfer.status > 999) return unexpected(invalidResponse());
    exchange.answer.status = static_cast<int>(transfer.status);
    return std::move(exchange.answer);
  }
  // The server answered, but not in HTTP (the URL is known to be https, so
  // an unsupported protocol here is an HTTP/0.9-style answer).
  if (transfer.result == CURLE_WEIRD_SERVER_REPLY || transfer.result == CURLE_UNSUPPORTED_PROTOCOL) {
    return unexpected(invalidResponse());
  }
  std::string description = curl_easy_strerror(transfer.result);
  if (errorText[0] != '\0') description += std::string(": ") + errorText;
  return unexpected(ReportError(transportError(std::move(description))));
}

}  // namespace vesk
