#pragma once

#include "app/reporting/report_api_error.h"

namespace vesk {

// What a delivery run does when one upload fails.
enum class UploadErrorAction {
  setAside,       // 400, 413: the server will never take this report
  rejectDevice,   // 401: the server no longer knows this device
  showStatus,     // other statuses up to 499 but 409 and 429: try again next run
  waitAsAsked,    // rate limited
  backOff,        // everything else: busy server, network, local files
};

UploadErrorAction uploadErrorAction(const ReportError& error);

}  // namespace vesk
