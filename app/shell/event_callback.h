#pragma once

#include <QObject>

#include <functional>

class QEvent;

namespace vesk {

// An event filter that hands each event to a callback, so a class that is
// not a QObject can watch another object's events. Installed on objects by
// the owner; destroying it uninstalls it everywhere.
class EventCallback final : public QObject {
 public:
  // True from `callback` stops the event, as from any event filter.
  using Callback = std::function<bool(QObject* watched, QEvent* event)>;

  explicit EventCallback(Callback callback);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Callback callback_;
};

}  // namespace vesk
