#pragma once

#include <QObject>

#include "app/delivery/report_delivery.h"

namespace vesk {

// Hands tasks to the event loop of the thread that made it (the main
// thread): results of report delivery come back through it. Tasks still
// queued when it is destroyed are dropped.
class QtMainThreadExecutor final : public Executor {
 public:
  void post(std::function<void()> task) override;

 private:
  QObject context_;
};

}  // namespace vesk
