/*
 * Wires delivery, e-mail enrolment, the agent runner and the timers together and hands them to the
 * application core as one bundle. The parts share one set of folders and one main-thread executor.
 * The texts for the windows and the menu are composed on request from the newest report and the
 * state passed in.
 */
#include "app/monitoring_services.h"

#include <utility>

#include "app/core/local_report.h"
#include "app/core/status_text.h"

namespace vesk {

// Members are built in the order the class declares them, not the order written here. The
// parameter is moved from early, so later initialisers read locations_ instead.
MonitoringServices::MonitoringServices(AppDeps& deps, Keychain& keychain, ServiceLocations locations)
    : deps_(deps),
      locations_(std::move(locations)),
      server_(deps.reportEnvironment()),
      computerNames_(makeSystemComputerNameSource(locations_.root)),
      engine_(DeliveryDeps{.keychain = keychain,
                           .preferences = deps.preferences(),
                           .folders = locations_.folders,
                           .server = server_,
                           .clock = deps.clock(),
                           .random = deps.random(),
                           .computerNames = *computerNames_}),
      delivery_(engine_),
      deliveryService_(delivery_, mainThread_),
      emailEnrollment_(deps.reportEnvironment(), mainThread_),
      agent_(locations_.agent, locations_.folders.latestReportFile(), locations_.agentLimits) {}

// The two callbacks capture this object, so it must outlive whatever keeps the returned parts.
MonitoringAppDeps MonitoringServices::appDeps(AppWindows& windows, std::function<void()> quit,
                                              std::function<void()> stateChanged) {
  return MonitoringAppDeps{.timers = timers_,
                           .agent = agent_,
                           .delivery = deliveryService_,
                           .windows = windows,
                           .emailEnrollment = emailEnrollment_,
                           .computerNames = *computerNames_,
                           .readComputerName = [this] { return computerName(); },
                           .composeStatusText = [this](const RunState& state) { return statusText(state); },
                           .quit = std::move(quit),
                           .stateChanged = std::move(stateChanged)};
}

std::string MonitoringServices::computerName() const {
  return deps_.preferences().string(kComputerNamePreference).value_or("");
}

std::string MonitoringServices::systemComputerName() const {
  // The visible name wins; the host name is asked for only without one, and with neither the
  // result is empty.
  if (auto name = computerNames_->userVisibleName()) return *name;
  return computerNames_->hostName().value_or("");
}

std::string MonitoringServices::statusText(const RunState& state) const {
  return composeStatusText(readLatestReport(locations_.folders), state, formatLocalDateTime);
}

// The report and the time are read anew on each call, so the result is a snapshot that does not
// follow later changes.
StatusMenuInputs MonitoringServices::menuInputs(const RunState& state) const {
  return StatusMenuInputs{.report = readLatestReport(locations_.folders),
                          .state = state,
                          .version = deps_.settings().productVersion,
                          .now = deps_.clock().now()};
}

}  // namespace vesk
