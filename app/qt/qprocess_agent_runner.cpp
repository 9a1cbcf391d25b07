#include "app/qt/qprocess_agent_runner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <system_error>
#include <utility>

#include "app/core/local_report.h"
#include "common/small_file.h"

namespace vesk {
namespace {

constexpr const char* kAgentMissing = "Monitoring agent is missing";
constexpr const char* kLaunchFailed = "Couldn’t launch the monitoring agent";
constexpr const char* kNoReport = "Couldn’t generate a monitoring report";

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

QProcessAgentRunner::QProcessAgentRunner(std::filesystem::path agent, std::filesystem::path reportFile,
                                         AgentRunLimits limits)
    : agent_(std::move(agent)), reportFile_(std::move(reportFile)), limits_(limits) {
  runLimit_.setSingleShot(true);
  runLimit_.setInterval(limits_.run);
  QObject::connect(&runLimit_, &QTimer::timeout, [this] {
    overLimit_ = true;
    endProcess();
  });
}

// A run still going is killed and reaped now, before the members its exit
// handler touches are gone.
QProcessAgentRunner::~QProcessAgentRunner() {
  if (!process_) return;
  QObject::disconnect(process_.get(), &QProcess::finished, nullptr, nullptr);
  if (process_->state() == QProcess::NotRunning) return;
  process_->kill();
  process_->waitForFinished();
}

std::filesystem::path QProcessAgentRunner::defaultAgentPath() {
  return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "VeskMonitoringAgent";
}

std::optional<std::string> QProcessAgentRunner::startAgent(const std::string& computerName,
                                                           std::function<void(AgentResult)> finished) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(agent_, error)) return kAgentMissing;

  // A previous process may still be ending after terminate(), or be the
  // sender whose exit led here, so it goes on the next turn.
  if (process_) process_.release()->deleteLater();
  process_ = std::make_unique<QProcess>();
  QProcess& process = *process_;
  process.setProgram(qtPath(agent_));
  process.setArguments({"--write-local", "--computer-name", QString::fromStdString(computerName)});
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setInputChannelMode(QProcess::ForwardedInputChannel);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(&process, &QProcess::finished, &process, [this](int code, QProcess::ExitStatus status) {
    processExited(status == QProcess::NormalExit && code == 0);
  });

  process.start();
  if (!process.waitForStarted()) {
    process_.reset();
    return kLaunchFailed;
  }
  finished_ = std::move(finished);
  overLimit_ = false;
  runLimit_.start();
  return std::nullopt;
}

void QProcessAgentRunner::processExited(bool exitedCleanly) {
  runLimit_.stop();
  auto finished = std::exchange(finished_, nullptr);
  if (!finished) return;
  std::optional<std::string> report;
  // A run ended for taking too long failed, whatever its exit status.
  if (exitedCleanly && !overLimit_) report = readFileUpTo(reportFile_, kMaxLocalReportBytes);
  if (report) {
    finished(std::move(*report));
  } else {
    finished(unexpected(std::string{kNoReport}));
  }
}

void QProcessAgentRunner::terminate() {
  runLimit_.stop();
  finished_ = nullptr;
  if (!process_) return;
  QObject::disconnect(process_.get(), &QProcess::finished, nullptr, nullptr);
  endProcess();
}

// Asks the agent to end, and kills it if it is still there after the grace.
void QProcessAgentRunner::endProcess() {
  if (!process_ || process_->state() == QProcess::NotRunning) return;
  QProcess* process = process_.get();
  process->terminate();
  QTimer::singleShot(limits_.killGrace, process, [process] { process->kill(); });
}

}  // namespace vesk
