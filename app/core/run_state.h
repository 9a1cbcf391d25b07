#pragma once

#include <optional>
#include <string>

namespace vesk {

// What the application is doing at the moment the status menu or text is
// built: the few fields of its state they show.
struct RunState {
  // Enrolled and confirmed; periodic collection runs.
  bool monitoringReady = false;
  bool agentRunning = false;
  bool deliveryRunning = false;
  // The last collection error sentence.
  std::optional<std::string> errorMessage{};
  // The last web-reporting sentence.
  std::optional<std::string> webStatus{};
};

}  // namespace vesk
