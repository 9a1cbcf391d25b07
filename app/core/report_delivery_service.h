#pragma once

#include "app/core/delivery_service.h"
#include "app/delivery/report_delivery.h"

namespace vesk {

// The serialised report delivery with every answer handed to the main
// thread's executor. Both must outlive this object.
class ReportDeliveryService : public DeliveryService {
 public:
  ReportDeliveryService(ReportDelivery& delivery, Executor& mainThread);

  void deliver(std::optional<std::string> latestReport, std::stop_token stop,
               std::function<void(std::optional<Status>)> done) override;
  void setupState(std::stop_token stop, std::function<void(std::optional<SetupState>)> done) override;
  void saveIdentity(Identity identity, std::stop_token stop,
                    std::function<void(std::optional<ReportResult<void>>)> done) override;

 private:
  ReportDelivery& delivery_;
  Executor& mainThread_;
};

}  // namespace vesk
