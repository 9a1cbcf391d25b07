/*
 * Queues each task on the event loop of `context_`'s thread, even when posted from there.
 */
#include "app/qt/qt_main_thread.h"

#include <QMetaObject>

#include <utility>

namespace vesk {

void QtMainThreadExecutor::post(std::function<void()> task) {
  QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace vesk
