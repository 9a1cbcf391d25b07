#include "app/core/uninstall_command_linux.h"

namespace vesk {
namespace {

// pkexec(1), RETURN VALUE: "If the authorization could not be obtained
// because the user dismissed the authentication dialog, pkexec exits with a
// return value of 126", and with 127 "if the calling process is not
// authorized or an authorization could not be obtained through
// authentication or an error occured". Otherwise the status is the
// program's own, so the helper keeps clear of these two.
constexpr int kDialogDismissed = 126;
constexpr int kNotAuthorized = 127;

}  // namespace

// --disable-internal-agent: without a desktop authentication agent pkexec
// would ask for the password on a terminal nobody sees, and wait for good;
// this way it answers "not authorised" instead.
ProcessCommand pkexecRemovalCommand(const SystemLocations& system) {
  return {.program = "/usr/bin/pkexec", .arguments = {"--disable-internal-agent", system.uninstallHelper().string()}};
}

RemovalOutcome readPkexecExit(const RemovalExit& exit) {
  if (exit.exitStatus == 0) return RemovalOutcome::removed;
  if (exit.exitStatus == kDialogDismissed || exit.exitStatus == kNotAuthorized) return RemovalOutcome::cancelled;
  return RemovalOutcome::failed;
}

// pkexec tells the helper who asked (PKEXEC_UID), so the user id is not
// passed.
RemovalPlan platformRemovalPlan(const SystemLocations& system, std::uint32_t) {
  return {.command = pkexecRemovalCommand(system), .readExit = readPkexecExit};
}

}  // namespace vesk
