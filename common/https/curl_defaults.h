#pragma once

#include <curl/curl.h>

#include <filesystem>
#include <optional>

namespace vesk {

// Makes libcurl ready once per process, whichever client comes first.
void initialiseCurlOnce();

// What every HTTPS client of the product sets on a transfer: https only, a
// redirect answered but never followed, no .netrc and no proxy taken from
// the environment, no signals, peer and host verification against the
// system's trust store, or against `caFileForTesting` when a test names one.
void applySecureHttpsDefaults(CURL* handle, const std::optional<std::filesystem::path>& caFileForTesting);

}  // namespace vesk
