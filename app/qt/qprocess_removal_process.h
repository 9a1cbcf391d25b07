#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "app/core/uninstaller_seams.h"

class QProcess;

namespace vesk {

// Runs the uninstaller's privileged removal over QProcess. The exit, and a
// failure to start, are handled on the thread that owns this object (the
// main thread in the application), where `finished` is called after the
// standard output was read to its end. One removal at a time.
class QProcessRemovalProcess final : public RemovalProcess {
 public:
  QProcessRemovalProcess();
  ~QProcessRemovalProcess() override;
  QProcessRemovalProcess(const QProcessRemovalProcess&) = delete;
  QProcessRemovalProcess& operator=(const QProcessRemovalProcess&) = delete;

  void start(const ProcessCommand& command, std::function<void(RemovalExit)> finished) override;

 private:
  void end(RemovalExit exit);

  std::unique_ptr<QProcess> process_;
  std::function<void(RemovalExit)> finished_;
};

}  // namespace vesk
