#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vesk {

// The libcurl callbacks of one transfer, written once for every HTTPS
// client: header lines are split into a response's head, the body is handed
// on in pieces, any byte moved in either direction counts as activity, and a
// stop request aborts the transfer at libcurl's next progress call.
class CurlTransfer {
 public:
  // What the client does with the response. Returning false ends the
  // transfer; libcurl then reports a write error.
  class Receiver {
   public:
    virtual ~Receiver() = default;
    // A response head starts; an informational (1xx) one may come first.
    virtual void headBegins() {}
    // One header of the current head, name and value trimmed.
    virtual bool header(std::string_view name, std::string_view value) = 0;
    // The final (not 1xx) head is complete.
    virtual bool headEnds(int /*status*/) { return true; }
    // The next piece of the body, in order.
    virtual bool body(std::string_view bytes) = 0;
  };

  // Wires `handle`'s header, body and progress callbacks and its error
  // buffer to this object, which must outlive the transfer.
  CurlTransfer(CURL* handle, Receiver& receiver, std::stop_token stop = {});
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Starts the idle time anew, e.g. when the transfer starts.
  void touch() { lastActivity_ = std::chrono::steady_clock::now(); }
  std::chrono::steady_clock::time_point lastActivity() const { return lastActivity_; }

  // The receiver ended the transfer.
  bool stoppedByReceiver() const { return stoppedByReceiver_; }

  // libcurl's words for a failed transfer, with the details it left.
  std::string describe(CURLcode result) const;

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* context);
  static size_t onBody(char* data, size_t size, size_t count, void* context);
  static int onProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded);

  bool headerLine(std::string_view line);
  bool accepted(bool byReceiver);

  CURL* handle_;
  Receiver& receiver_;
  std::stop_token stop_;
  std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
  curl_off_t bytesSeen_ = 0;
  bool stoppedByReceiver_ = false;
  char errorText_[CURL_ERROR_SIZE] = {};
};

// A Content-Length value: decimal digits only, nothing else.
std::optional<std::uint64_t> parseContentLength(std::string_view value);

}  // namespace vesk
