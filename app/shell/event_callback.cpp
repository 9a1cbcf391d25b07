/*
 * Forwards each filtered event to the stored callback, whose result becomes the filter's own.
 */
#include "app/shell/event_callback.h"

#include <utility>

namespace vesk {

EventCallback::EventCallback(Callback callback) : callback_(std::move(callback)) {}

bool EventCallback::eventFilter(QObject* watched, QEvent* event) { return callback_(watched, event); }

}  // namespace vesk
