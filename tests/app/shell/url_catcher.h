#pragma once

#include <QObject>
#include <QUrl>

#include <string>
#include <vector>

namespace vesk {

// Takes the URLs the desktop would have opened; hand it to
// QDesktopServices::setUrlHandler with the method "open".
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<std::string> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url.toEncoded().toStdString()); }
};

}  // namespace vesk
