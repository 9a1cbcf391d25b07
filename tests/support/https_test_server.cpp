#include "support/https_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace vesk::test {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxRequestBody = 16 * 1024 * 1024;
constexpr std::size_t kMaxConnections = 1024;
constexpr std::size_t kChunkSize = 1000;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (extension == nullptr) return false;
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// A certificate for `key` named `commonName`, signed by `issuerKey`
// (self-signed when `issuer` is null).
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                        const std::vector<std::pair<int, const char*>>& extensions) {
  CertPtr cert(X509_new(), X509_free);
  if (!cert) return cert;
  unsigned char serial[8] = {};
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  X509_set_version(cert.get(), 2);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  for (const auto& [nid, value] : extensions) {
    if (!addExtension(cert.get(), signer, nid, value)) return CertPtr(nullptr, X509_free);
  }
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return CertPtr(nullptr, X509_free);
  return cert;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool writeAll(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int count = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Reads one request; nothing when the client closed or sent something this
// server does not take (oversized, malformed, chunked upload).
std::optional<HttpsRequest> readRequest(SSL* ssl, std::string& buffer) {
  std::size_t headEnd;
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHead) return std::nullopt;
    char chunk[4096];
    const int count = SSL_read(ssl, chunk, sizeof chunk);
    if (count <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(count));
  }
  HttpsRequest request;
  std::string_view head(buffer.data(), headEnd);
  const auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const auto firstSpace = requestLine.find(' ');
  const auto secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return std::nullopt;
  request.method = requestLine.substr(0, firstSpace);
  request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const auto line = rest.substr(0, end);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      request.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  buffer.erase(0, headEnd + 4);
  if (request.header("transfer-encoding")) return std::nullopt;
  std::size_t length = 0;
  if (const auto value = request.header("content-length")) {
    char* end = nullptr;
    length = std::strtoull(value->c_str(), &end, 10);
    if (end == value->c_str() || *end != '\0' || length > kMaxRequestBody) return std::nullopt;
  }
  while (buffer.size() < length) {
    char chunk[16384];
    const int count = SSL_read(ssl, chunk, sizeof chunk);
    if (count <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(count));
  }
  request.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return request;
}

// Sends the response; true when the connection may carry another request.
bool writeResponse(SSL* ssl, const HttpsResponse& response, bool clientWantsClose) {
  using Framing = HttpsResponse::Framing;
  // Something that is not HTTP at all.
  if (response.framing == Framing::raw) {
    writeAll(ssl, response.body);
    return false;
  }
  const bool lies = response.framing == Framing::contentLength && response.announcedLength &&
                    *response.announcedLength != response.body.size();
  const bool keepOpen = !clientWantsClose && !lies && response.framing != Framing::closeDelimited;
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  switch (response.framing) {
    case Framing::contentLength:
      head += "Content-Length: " + std::to_string(response.announcedLength.value_or(response.body.size())) + "\r\n";
      break;
    case Framing::chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case Framing::closeDelimited:
    case Framing::raw:
      break;
  }
  if (!keepOpen) head += "Connection: close\r\n";
  head += "\r\n";
  if (!writeAll(ssl, head)) return false;
  if (response.framing != Framing::chunked) return writeAll(ssl, response.body) && keepOpen;
  std::string_view body = response.body;
  while (!body.empty()) {
    const auto piece = body.substr(0, kChunkSize);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    if (!writeAll(ssl, size) || !writeAll(ssl, piece) || !writeAll(ssl, "\r\n")) return false;
    body.remove_prefix(piece.size());
  }
  return writeAll(ssl, "0\r\n\r\n") && keepOpen;
}

}  // namespace

std::optional<std::string> HttpsRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

HttpsTestServer::HttpsTestServer() {
  std::signal(SIGPIPE, SIG_IGN);
  if (!start()) {
    ADD_FAILURE() << "the HTTPS test server could not start";
    stop();
  }
}

HttpsTestServer::~HttpsTestServer() {
  stop();
  if (context_ != nullptr) SSL_CTX_free(context_);
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

bool HttpsTestServer::start() {
  KeyPtr caKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  KeyPtr serverKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
  if (!caKey || !serverKey) return false;
  const auto ca = makeCertificate(caKey.get(), "Vesk Test CA", nullptr, caKey.get(),
                                  {{NID_basic_constraints, "critical,CA:TRUE"},
                                   {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                   {NID_subject_key_identifier, "hash"}});
  if (!ca) return false;
  const auto server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(),
                                      {{NID_basic_constraints, "critical,CA:FALSE"},
                                       {NID_key_usage, "critical,digitalSignature"},
                                       {NID_ext_key_usage, "serverAuth"},
                                       {NID_subject_alt_name, "IP:127.0.0.1"},
                                       {NID_subject_key_identifier, "hash"},
                                       {NID_authority_key_identifier, "keyid:always"}});
  if (!server) return false;

  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-https-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  folder_ = pattern;
  caFile_ = folder_ / "ca.pem";
  {
    std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(caFile_.c_str(), "w"), BIO_free);
    if (!file || PEM_write_bio_X509(file.get(), ca.get()) != 1) return false;
  }

  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr) return false;
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate(context_, server.get()) != 1 || SSL_CTX_use_PrivateKey(context_, serverKey.get()) != 1 ||
      SSL_CTX_add1_chain_cert(context_, ca.get()) != 1) {
    return false;
  }

  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenFd_ < 0) return false;
  ::fcntl(listenFd_, F_SETFD, FD_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return false;
  }
  port_ = ntohs(address.sin_port);
  if (::pipe(wakePipe_) != 0) return false;
  for (const int fd : wakePipe_) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void HttpsTestServer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Head and body go out as separate writes; without this the second
    // waits for the client's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ++connections_;
    std::lock_guard lock(mutex_);
    if (stopping_ || connectionThreads_.size() >= kMaxConnections) {
      ::close(fd);
      continue;
    }
    openFds_.push_back(fd);
    connectionThreads_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsTestServer::serve(int fd) {
  SSL* ssl = SSL_new(context_);
  if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    ++handshakes_;
    std::string buffer;
    while (auto request = readRequest(ssl, buffer)) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      const auto connection = request->header("connection");
      const bool clientWantsClose = connection && sameName(*connection, "close");
      if (!writeResponse(ssl, answer(*request), clientWantsClose)) break;
    }
    // close_notify, so a close-delimited body ends cleanly for the client.
    SSL_shutdown(ssl);
  }
  if (ssl != nullptr) SSL_free(ssl);
  ERR_clear_error();
  std::lock_guard lock(mutex_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::close(fd);
}

HttpsResponse HttpsTestServer::answer(const HttpsRequest& request) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    const auto it = handlers_.find(path);
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) return HttpsResponse{404, {}, {}, HttpsResponse::Framing::contentLength, std::nullopt};
  return handler(request);
}

void HttpsTestServer::setRoute(const std::string& path, HttpsResponse response) {
  setHandler(path, [response = std::move(response)](const HttpsRequest&) { return response; });
}

void HttpsTestServer::setHandler(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::string HttpsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<HttpsRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  if (wakePipe_[1] >= 0) {
    const char wake = 1;
    [[maybe_unused]] const auto ignored = ::write(wakePipe_[1], &wake, 1);
  }
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Unblocks reads and writes of connections still open.
    for (const int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    threads.swap(connectionThreads_);
  }
  for (auto& thread : threads) thread.join();
  for (int* fd : {&listenFd_, &wakePipe_[0], &wakePipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace vesk::test
