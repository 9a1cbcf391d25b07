#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "app/core/run_state.h"

namespace vesk {

// The headless mode's only output: one plain line per sentence on standard
// error (the journal under systemd), prefixed with the program's name. A
// line equal to the one written last is left out, so an hourly run that
// changes nothing stays quiet.
class StatusPrinter {
 public:
  static constexpr const char* kPrefix = "VeskMonitoring: ";

  explicit StatusPrinter(std::ostream& out) : out_(out) {}

  void print(const std::string& sentence);
  // The error and web-reporting sentences of `state` that differ from the
  // ones it last showed.
  void printChanges(const RunState& state);

 private:
  void printIfChanged(const std::optional<std::string>& now, std::optional<std::string>& shown);

  std::ostream& out_;
  std::optional<std::string> lastLine_;
  std::optional<std::string> errorMessage_;
  std::optional<std::string> webStatus_;
};

}  // namespace vesk
