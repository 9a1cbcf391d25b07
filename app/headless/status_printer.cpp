#include "app/headless/status_printer.h"

namespace vesk {

void StatusPrinter::print(const std::string& sentence) {
  const std::string line = kPrefix + sentence;
  if (line == lastLine_) return;
  out_ << line << '\n' << std::flush;
  lastLine_ = line;
}

void StatusPrinter::printChanges(const RunState& state) {
  printIfChanged(state.errorMessage, errorMessage_);
  printIfChanged(state.webStatus, webStatus_);
}

// A sentence that went away prints nothing, but the same one coming back
// counts as a change.
void StatusPrinter::printIfChanged(const std::optional<std::string>& now, std::optional<std::string>& shown) {
  if (now == shown) return;
  shown = now;
  if (now) print(*now);
}

}  // namespace vesk
