#include "app/shell/desktop_links.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

#include <string>

#include "app/core/support_links.h"

namespace vesk {
namespace {

// The URL arrives already percent-encoded: taken as it is, never re-read.
bool openEncodedUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode));
}

}  // namespace

bool openWebsite(std::string_view website) {
  const auto url = websiteUrl(website);
  return url && openEncodedUrl(*url);
}

bool contactSupport(std::string_view supportAddress) { return openEncodedUrl(supportMailUrl(supportAddress)); }

}  // namespace vesk
