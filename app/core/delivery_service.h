#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "app/delivery/delivery_operations.h"

namespace vesk {

// Report delivery as the application's main thread calls it: each answer
// comes back later on the main thread, empty when the call was stopped.
class DeliveryService {
 public:
  virtual ~DeliveryService() = default;
  virtual void deliver(std::optional<std::string> latestReport, std::stop_token stop,
                       std::function<void(std::optional<Status>)> done) = 0;
  virtual void setupState(std::stop_token stop, std::function<void(std::optional<SetupState>)> done) = 0;
  // Stores the identity e-mail enrolment obtained; `keychain` when refused.
  virtual void saveIdentity(Identity identity, std::stop_token stop,
                            std::function<void(std::optional<ReportResult<void>>)> done) = 0;
};

}  // namespace vesk
