// VeskMonitoring's headless mode as the end-to-end tests run it: the same
// code, trusting the test server's CA and running the agent it is given.
//
//   headless_child <ca-file> <agent> <VeskMonitoring arguments>...
#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/headless/once_outcome.h"
#include "app/headless/program_arguments.h"
#include "app/headless/run_headless.h"
#include "common/product_paths.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> given(argv + std::min(argc, 3), argv + argc);
  const auto arguments = vesk::parseProgramArguments(given);
  if (argc < 3 || !arguments || !arguments->headless) {
    std::cerr << "usage: headless_child <ca-file> <agent> --headless [--once]\n";
    return vesk::kExitUsage;
  }
  QCoreApplication application(argc, argv);
  return vesk::runHeadless(
      vesk::HeadlessOptions{.once = arguments->once},
      vesk::HeadlessSetup{.folders = vesk::currentUserFolders(),
                          .agent = argv[2],
                          .http = {.caFileForTesting = std::filesystem::path(argv[1]), .limits = {}}},
      std::cerr);
}
