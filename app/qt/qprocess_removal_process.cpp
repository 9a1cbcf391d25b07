#include "app/qt/qprocess_removal_process.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace vesk {

QProcessRemovalProcess::QProcessRemovalProcess() = default;

// A removal still going when the application ends is left to QProcess,
// which kills and reaps it; its handlers must not run by then.
QProcessRemovalProcess::~QProcessRemovalProcess() {
  if (process_) QObject::disconnect(process_.get(), nullptr, nullptr, nullptr);
}

void QProcessRemovalProcess::start(const ProcessCommand& command, std::function<void(RemovalExit)> finished) {
  // The previous process may be the sender whose exit led here, so it goes
  // on the next turn.
  if (process_) process_.release()->deleteLater();
  process_ = std::make_unique<QProcess>();
  finished_ = std::move(finished);
  QProcess& process = *process_;
  process.setProgram(QString::fromStdString(command.program));
  QStringList arguments;
  for (const auto& argument : command.arguments) arguments << QString::fromStdString(argument);
  process.setArguments(arguments);
  // Nothing may wait for input nobody gives.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(&process, &QProcess::finished, &process, [this, &process](int code, QProcess::ExitStatus status) {
    // QProcess has read the pipe to its end before it says so.
    end({.exitStatus = status == QProcess::NormalExit ? std::optional<int>(code) : std::nullopt,
         .output = process.readAllStandardOutput().toStdString()});
  });
  // A failure to start may be reported inside start(); the answer always
  // comes later, from the event loop.
  QObject::connect(&process, &QProcess::errorOccurred, &process, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      QTimer::singleShot(0, process_.get(), [this] { end({.exitStatus = std::nullopt}); });
    }
  });
  process.start();
}

void QProcessRemovalProcess::end(RemovalExit exit) {
  if (auto finished = std::exchange(finished_, nullptr)) finished(std::move(exit));
}

}  // namespace vesk
