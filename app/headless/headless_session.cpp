#include "app/headless/headless_session.h"

#include <utility>

#include "app/headless/once_outcome.h"

namespace vesk {

HeadlessSession::HeadlessSession(Deps deps)
    : deps_(std::move(deps)),
      windows_(HeadlessWindows::Deps{
          .printer = deps_.printer,
          .timers = deps_.timers,
          .enrollmentFile = deps_.enrollmentFile,
          // A single run ends where setup is required instead of waiting.
          .readSetupAgain = deps_.options.once ? std::function<void()>{} : [this] { app_.start(); },
          .retryConnection = deps_.options.once ? std::function<void()>{} : [this] { app_.confirmConnection(); }}),
      app_(coreDeps()) {}

MonitoringAppDeps HeadlessSession::coreDeps() {
  // The core quits only when a setup window closes before the Mac is
  // connected; headless windows never close.
  auto parts = deps_.coreParts(windows_, [this] { finish(kExitFailure); }, [this] { stateChanged(); });
  agent_ = &parts.agent;
  return parts;
}

void HeadlessSession::stop() {
  if (app_.runState().agentRunning) agent_->terminate();
  finish(kExitSuccess);
}

void HeadlessSession::stateChanged() {
  const RunState state = app_.runState();
  deps_.printer.printChanges(state);
  // Told only once the setup state is known, and the cycle goes straight
  // from the agent to delivery: nothing running means it is over.
  if (deps_.options.once && !state.agentRunning && !state.deliveryRunning) finish(onceExitStatus(state));
}

void HeadlessSession::finish(int status) {
  if (finished_) return;
  finished_ = true;
  deps_.finish(status);
}

}  // namespace vesk
