#include "app/reporting/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "common/https/curl_defaults.h"
#include "common/https/curl_transfer.h"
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

// Collects the final answer: its headers and a body no longer than the
// limit. A longer body, announced or arriving, ends the transfer.
struct AnswerCollector final : CurlTransfer::Receiver {
  HttpAnswer answer;
  std::size_t maxBodyBytes = 0;
  bool bodyTooLarge = false;

  // A new head (after an informational one): only the last one counts.
  void headBegins() override { answer.headers.clear(); }

  bool header(std::string_view name, std::string_view value) override {
    if (equalsIgnoringAsciiCase(name, "content-length")) {
      const auto length = parseContentLength(value);
      if (length && *length > maxBodyBytes) {
        bodyTooLarge = true;
        return false;
      }
    }
    answer.headers.emplace_back(std::string(name), std::string(value));
    return true;
  }

  bool body(std::string_view piece) override {
    if (piece.size() > maxBodyBytes - answer.body.size()) {
      bodyTooLarge = true;
      return false;
    }
    answer.body.append(piece);
    return true;
  }
};

// Content-Type first, then the caller's headers; a later name replaces an
// earlier one. "Expect:" keeps libcurl from waiting for a 100 answer.
struct HeaderList {
  curl_slist* list = nullptr;

  explicit HeaderList(const HttpHeaders& extra) {
    HttpHeaders merged{{"Content-Type", "application/json"}};
    for (const auto& [name, value] : extra) {
      // Named again: clang 14 cannot capture a structured binding.
      const std::string_view wanted = name;
      const auto same = std::find_if(merged.begin(), merged.end(),
                                     [&](const auto& entry) { return equalsIgnoringAsciiCase(entry.first, wanted); });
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
             const HttpClient::Options& options) {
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
}

enum class Ended { finished, cancelled, idle, total, failed };

struct Transfer {
  Ended ended = Ended::failed;
  CURLcode result = CURLE_FAILED_INIT;
  long status = 0;
};

// Drives one prepared request to its end: finished, cancelled, out of
// time, or failed inside libcurl.
Transfer run(Slot& slot, CurlTransfer& activity, milliseconds idle, milliseconds total, const std::stop_token& stop) {
  Transfer transfer;
  const auto deadline = steady_clock::now() + total;
  activity.touch();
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
      const auto idleEnd = activity.lastActivity() + idle;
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
  AnswerCollector collector;
  collector.maxBodyBytes = limits.maxBodyBytes;
  // Cancellation is the transfer loop's: it wakes at once on a stop request.
  CurlTransfer callbacks(slot->easy, collector);
  prepare(slot->easy, url, body, headerList.list, options_);
  const Transfer transfer = run(*slot, callbacks, limits.idle, total, stop);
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
  if (collector.bodyTooLarge) return unexpected(invalidResponse());
  if (transfer.result == CURLE_OK) {
    if (transfer.status < 100 || transfer.status > 999) return unexpected(invalidResponse());
    collector.answer.status = static_cast<int>(transfer.status);
    return std::move(collector.answer);
  }
  // The server answered, but not in HTTP (the URL is known to be https, so
  // an unsupported protocol here is an HTTP/0.9-style answer).
  if (transfer.result == CURLE_WEIRD_SERVER_REPLY || transfer.result == CURLE_UNSUPPORTED_PROTOCOL) {
    return unexpected(invalidResponse());
  }
  return unexpected(ReportError(transportError(callbacks.describe(transfer.result))));
}

}  // namespace vesk
