#include "app/desktop/running_location.h"

#include <QCoreApplication>

namespace vesk {

std::filesystem::path runningApplicationLocation() {
  // Links resolved, so a link to a development build is still one.
  return QCoreApplication::applicationFilePath().toStdString();
}

}  // namespace vesk
