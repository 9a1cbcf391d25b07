#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

// A system tool by absolute path with its fixed arguments; never a shell.
struct ToolCommand {
  std::string executable;
  std::vector<std::string> arguments;
  bool operator==(const ToolCommand&) const = default;
};

// launchd: the updater daemon's job started now, in the system domain.
ToolCommand launchdKickstartCommand();
// systemd: the updater's unit started without waiting for it to finish. No
// password prompt: an ordinary user who may not start it is refused at once,
// as launchd refuses such a kickstart.
ToolCommand systemdStartCommand();
// This platform's way (updater_starter_apple.cpp, updater_starter_linux.cpp).
ToolCommand updaterStartCommand();

// Asks the service manager to run the updater at once.
class UpdaterStarter {
 public:
  virtual ~UpdaterStarter() = default;
  // Waits for the answer, so it runs off the main thread. True when the
  // request was delivered; a stop ends the wait with false.
  virtual bool requestRun(std::stop_token stop) = 0;
};

// Runs a command and counts it delivered when the tool started and exited
// with status 0; its output is read and dropped. A stop kills the tool.
class ToolUpdaterStarter final : public UpdaterStarter {
 public:
  explicit ToolUpdaterStarter(ToolCommand command) : command_(std::move(command)) {}
  bool requestRun(std::stop_token stop) override;

 private:
  ToolCommand command_;
};

}  // namespace vesk
