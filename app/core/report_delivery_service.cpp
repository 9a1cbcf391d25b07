/*
 * Connects the application core to ReportDelivery by passing each request on with the main
 * thread's executor added. It keeps nothing per request: report, identity, stop token and callback
 * are moved along. It adds no busy check of its own, so keeping requests apart is left to the two
 * sides.
 */
#include "app/core/report_delivery_service.h"

#include <utility>

namespace vesk {

ReportDeliveryService::ReportDeliveryService(ReportDelivery& delivery, Executor& mainThread)
    : delivery_(delivery), mainThread_(mainThread) {}

void ReportDeliveryService::deliver(std::optional<std::string> latestReport, std::stop_token stop,
                                    std::function<void(std::optional<Status>)> done) {
  delivery_.deliver(std::move(latestReport), std::move(stop), mainThread_, std::move(done));
}

void ReportDeliveryService::setupState(std::stop_token stop, std::function<void(std::optional<SetupState>)> done) {
  delivery_.setupState(std::move(stop), mainThread_, std::move(done));
}

void ReportDeliveryService::saveIdentity(Identity identity, std::stop_token stop,
                                         std::function<void(std::optional<ReportResult<void>>)> done) {
  delivery_.saveIdentity(std::move(identity), std::move(stop), mainThread_, std::move(done));
}

}  // namespace vesk
