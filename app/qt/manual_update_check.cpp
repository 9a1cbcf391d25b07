#include "app/qt/manual_update_check.h"

#include <utility>

#include "app/core/update_message.h"
#include "common/product_paths.h"

namespace vesk {

ManualUpdateCheck::ManualUpdateCheck(std::string installedVersion, const UpdateFeed& feed, UpdaterStarter& starter,
                                     Executor& mainThread)
    : installedVersion_(std::move(installedVersion)), feed_(feed), starter_(starter), mainThread_(mainThread) {}

// The worker's transfer or tool is stopped and the thread joined here, by
// the jthread member; only then do the parts it uses go.
ManualUpdateCheck::~ManualUpdateCheck() = default;

void ManualUpdateCheck::checkForUpdates(std::function<void(std::string)> done) {
  if (checking_) return;
  checking_ = true;
  std::weak_ptr<const bool> alive = alive_;
  // The previous worker has already handed over its sentence; assigning
  // joins it.
  worker_ = std::jthread([this, alive = std::move(alive), done = std::move(done)](std::stop_token stop) mutable {
    std::string sentence = updateMessage(installedVersion_, feed_, starter_, stop);
    if (stop.stop_requested()) return;
    mainThread_.post([this, alive = std::move(alive), done = std::move(done), sentence = std::move(sentence)] {
      if (alive.expired()) return;
      finish(done, sentence);
    });
  });
}

void ManualUpdateCheck::finish(const std::function<void(std::string)>& done, const std::string& sentence) {
  checking_ = false;
  done(sentence);
}

SystemUpdateCheck::SystemUpdateCheck(std::string installedVersion, std::string feedUrl)
    : system_(makeSystemOsVersionSource()),
      feed_({.directory = SystemLocations{}.updaterFolder(), .origin = std::move(feedUrl), .keyOwner = 0}, http_,
            clock_, *system_),
      starter_(updaterStartCommand()),
      check_(std::move(installedVersion), feed_, starter_, mainThread_) {}

}  // namespace vesk
