#include "agent/storage.h"

#include <string_view>

#include "common/text.h"
#include "common/utf8.h"

namespace vesk {
namespace {


}  // namespace

Check storageCapacityCheck(StorageSource& source) {
  const auto capacity = source.startupVolumeCapacity();
  if (!capacity || !capacity->availableBytes || !capacity->totalBytes) {
    return Check{"storage.capacity", kStatusUnknown, "Startup volume capacity unavailable", {}};
  }
  return Check{"storage.capacity",
               kStatusOk,
               "Startup volume capacity collected",
               {{"freeBytes", std::to_string(*capacity->availableBytes)},
                {"totalBytes", std::to_string(*capacity->totalBytes)}}};
}

Check smartStatusCheck(StorageSource& source) {
  const auto text = source.smartStatusText();
  if (!text) return Check{"storage.smart_status", kStatusUnknown, "SMART status is unavailable for the startup disk", {}};

  const std::string valid = sanitizeUtf8(*text);
  const std::string status(trimWhitespace(valid));
  const std::string lower = lowerAscii(status);
  Check check{"storage.smart_status", kStatusUnknown, "SMART status is not supported or is unavailable",
              {{"status", status}}};
  if (lower == "verified") {
    check.status = kStatusOk;
    check.summary = "SMART reports the startup disk is verified";
  } else if (contains(lower, "fail") || contains(lower, "fatal")) {
    check.status = kStatusError;
    check.summary = "SMART reports a possible startup disk hardware failure";
  }
  return check;
}

}  // namespace vesk
