/*
 * Turns the command line into two flags, in whatever order they come; no arguments at all leaves
 * both false.
 */
#include "app/headless/program_arguments.h"

namespace vesk {

std::optional<ProgramArguments> parseProgramArguments(std::span<const std::string_view> arguments) {
  ProgramArguments parsed;
  for (const std::string_view argument : arguments) {
    if (argument == "--headless") {
      parsed.headless = true;
    } else if (argument == "--once") {
      parsed.once = true;
    } else {
      // One unknown argument voids the whole command line, including flags already read.
      return std::nullopt;
    }
  }
  // A single cycle exists only without the tray.
  if (parsed.once && !parsed.headless) return std::nullopt;
  return parsed;
}

}  // namespace vesk
