#pragma once

#include <string_view>

#include "app/core/run_state.h"

namespace vesk {

// What a delivery run's sentence says became of the report it was given.
enum class ReportFate {
  accepted,      // the server took it
  queued,        // it waits in the queue for a later run
  notDelivered,  // anything else: no identity, a refusal, an HTTP error...
};

ReportFate reportFate(std::string_view statusMessage);

// Exit statuses of the headless program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The exit status of a `--once` run that ended in `state`: success when the
// agent made a report and delivery accepted or queued it.
int onceExitStatus(const RunState& state);

}  // namespace vesk
