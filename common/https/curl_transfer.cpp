#include "common/https/curl_transfer.h"

#include <limits>
#include <utility>

#include "common/decimal.h"
#include "common/text.h"

namespace vesk {

CurlTransfer::CurlTransfer(CURL* handle, Receiver& receiver, std::stop_token stop)
    : handle_(handle), receiver_(receiver), stop_(std::move(stop)) {
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
}

std::string CurlTransfer::describe(CURLcode result) const {
  std::string description = curl_easy_strerror(result);
  if (errorText_[0] != '\0') description += std::string(": ") + errorText_;
  return description;
}

bool CurlTransfer::accepted(bool byReceiver) {
  if (!byReceiver) stoppedByReceiver_ = true;
  return byReceiver;
}

// One header line; the empty line closes a head. Informational (1xx) heads
// are skipped, the next one follows.
bool CurlTransfer::headerLine(std::string_view line) {
  touch();
  if (startsWith(line, "HTTP/")) {
    receiver_.headBegins();
    return true;
  }
  const auto content = trimWhitespace(line);
  if (content.empty()) {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return true;
    return accepted(receiver_.headEnds(static_cast<int>(status)));
  }
  const auto colon = content.find(':');
  if (colon == std::string_view::npos) return true;
  return accepted(
      receiver_.header(trimWhitespace(content.substr(0, colon)), trimWhitespace(content.substr(colon + 1))));
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* context) {
  const std::size_t length = size * count;
  return static_cast<CurlTransfer*>(context)->headerLine(std::string_view(data, length)) ? length : 0;
}

size_t CurlTransfer::onBody(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<CurlTransfer*>(context);
  const std::size_t length = size * count;
  transfer.touch();
  return transfer.accepted(transfer.receiver_.body(std::string_view(data, length))) ? length : 0;
}

// Bytes sent count as activity as much as bytes received.
int CurlTransfer::onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<CurlTransfer*>(context);
  if (downloaded + uploaded != transfer.bytesSeen_) {
    transfer.bytesSeen_ = downloaded + uploaded;
    transfer.touch();
  }
  return transfer.stop_.stop_requested() ? 1 : 0;
}

std::optional<std::uint64_t> parseContentLength(std::string_view value) {
  return parseUnsignedDecimal(value, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace vesk
