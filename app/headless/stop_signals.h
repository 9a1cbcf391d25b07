#pragma once

#include <functional>
#include <memory>

#include "common/file_descriptor.h"

class QSocketNotifier;

namespace vesk {

// Turns SIGTERM and SIGINT into a call on the thread that made it (the main
// thread), from its event loop. The handler does nothing but write one byte
// to a pipe, which is all a signal handler may safely do; the event loop
// reads it. One watcher at a time; destruction puts the previous handlers
// back.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> stopRequested);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void drain();

  std::function<void()> stopRequested_;
  FileDescriptor readEnd_;
  FileDescriptor writeEnd_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace vesk
