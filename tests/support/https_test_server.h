#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <openssl/ssl.h>

#include "support/gate.h"

namespace vesk::test {

// One answer of the test server.
struct HttpsResponse {
  enum class Framing {
    contentLength,   // Content-Length header (announcedLength, else the body's size)
    chunked,         // Transfer-Encoding: chunked, no length
    closeDelimited,  // no length at all: the body ends when the connection closes
    raw,             // the body alone, no status line or headers, then the connection closes
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::contentLength;
  // Announced instead of the body's real size; may lie in either direction.
  std::optional<std::uint64_t> announcedLength;
};

// One request as the server received it.
struct HttpsRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// A real HTTPS/1.1 server on 127.0.0.1 for tests. At construction it makes a
// throwaway CA and a certificate for the IP address 127.0.0.1 in memory,
// writes the CA to a temporary file for clients to trust, and listens on an
// ephemeral port with a background thread; destruction stops it and removes
// the file. Unknown paths answer 404 with an empty body. Honest responses
// keep the connection open for further requests; a lying length or a
// close-delimited body closes it. Process-wide SIGPIPE is ignored so a
// client hanging up mid-body cannot kill the test.
class HttpsTestServer {
 public:
  using Handler = std::function<HttpsResponse(const HttpsRequest&)>;

  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Answers for a path (the target without its query). A later call for
  // the same path replaces the earlier one.
  void setRoute(const std::string& path, HttpsResponse response);
  void setHandler(const std::string& path, Handler handler);

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" + path; path starts with "/".
  std::string url(std::string_view path) const;
  // The CA certificate (PEM) that signed the server's certificate.
  const std::filesystem::path& caFile() const { return caFile_; }

  std::size_t connectionCount() const { return connections_.load(); }
  std::size_t handshakeCount() const { return handshakes_.load(); }
  std::vector<HttpsRequest> requests() const;

  // Stops accepting, ends open connections and joins every thread.
  void stop();

 private:
  bool start();
  void acceptLoop();
  void serve(int fd);
  HttpsResponse answer(const HttpsRequest& request);

  std::filesystem::path folder_;
  std::filesystem::path caFile_;
  SSL_CTX* context_ = nullptr;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<HttpsRequest> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> connectionThreads_;
  bool stopping_ = false;

  std::atomic<std::size_t> connections_{0};
  std::atomic<std::size_t> handshakes_{0};
};

// A handler that holds each request at `gate`, then gives `response`.
inline HttpsTestServer::Handler heldAt(Gate& gate, HttpsResponse response = {}) {
  return [&gate, response = std::move(response)](const HttpsRequest&) {
    gate.hold();
    return response;
  };
}

}  // namespace vesk::test
