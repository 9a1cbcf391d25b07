#include "app/desktop/running_location.h"

#include <QCoreApplication>

namespace vesk {

std::filesystem::path runningApplicationLocation() {
  // The executable lies in <bundle>/Contents/MacOS.
  return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).parent_path().parent_path();
}

}  // namespace vesk
