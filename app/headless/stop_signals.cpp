#include "app/headless/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

namespace vesk {
namespace {

constexpr std::array kStopSignals{SIGTERM, SIGINT};

// Written by the handler, so a plain int the handler may read at any time.
volatile std::sig_atomic_t signalPipe = -1;
struct sigaction previousActions[kStopSignals.size()];

extern "C" void onStopSignal(int) {
  const int savedErrno = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up; nothing more is needed.
  [[maybe_unused]] const auto written = ::write(signalPipe, &byte, 1);
  errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> stopRequested) : stopRequested_(std::move(stopRequested)) {
  int ends[2];
  // Without a pipe the signals keep their default action: they still end
  // the process, only not with a clean exit.
  if (::pipe(ends) != 0) return;
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  for (const int fd : ends) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  signalPipe = writeEnd_.get();

  notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });

  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &action, &previousActions[i]);
}

StopSignals::~StopSignals() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &previousActions[i], nullptr);
  signalPipe = -1;
}

void StopSignals::drain() {
  char bytes[16];
  while (::read(readEnd_.get(), bytes, sizeof bytes) > 0) {
  }
  stopRequested_();
}

}  // namespace vesk
