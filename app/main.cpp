// VeskMonitoring: the menu-bar application, or with --headless the same
// core with no tray and no windows.
#include <QCoreApplication>

#include <iostream>
#include <string_view>
#include <vector>

#include "app/desktop/desktop_mode.h"
#include "app/headless/once_outcome.h"
#include "app/headless/program_arguments.h"
#include "app/headless/run_headless.h"
#include "app/qt/qprocess_agent_runner.h"
#include "common/product_paths.h"

int main(int argc, char** argv) {
  // Skips the program's name. The views point into argv, which stays valid for the whole of main.
  const std::vector<std::string_view> given(argv + 1, argv + argc);
  const auto arguments = vesk::parseProgramArguments(given);
  if (!arguments) {
    std::cerr << vesk::kProgramUsage << '\n';
    return vesk::kExitUsage;
  }
  // Branches before an application object is made here, because Qt allows one per process; the
  // desktop mode receives argc and argv unchanged.
  if (!arguments->headless) return vesk::runDesktop(argc, argv);
  // Must exist before runHeadless, which runs its event loop, and outlive it.
  QCoreApplication application(argc, argv);
  return vesk::runHeadless(vesk::HeadlessOptions{.once = arguments->once},
                           vesk::HeadlessSetup{.folders = vesk::currentUserFolders(),
                                               .agent = vesk::QProcessAgentRunner::defaultAgentPath()},
                           std::cerr);
}
