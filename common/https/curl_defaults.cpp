#include "common/https/curl_defaults.h"

#include <mutex>

namespace vesk {

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applySecureHttpsDefaults(CURL* h, const std::optional<std::filesystem::path>& caFileForTesting) {
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect is answered, never followed: the 3xx answer is the result.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // The empty proxy overrides the proxy environment variables.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caFileForTesting) {
    curl_easy_setopt(h, CURLOPT_CAINFO, caFileForTesting->c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
}

}  // namespace vesk
