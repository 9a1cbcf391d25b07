/*
 * Turns an upload error into the run's next step by testing the narrow cases first; whatever no
 * test claims backs off.
 */
#include "app/delivery/upload_error_action.h"

#include <variant>

namespace vesk {

UploadErrorAction uploadErrorAction(const ReportError& error) {
  const auto* failure = std::get_if<ReportFailure>(&error);
  if (failure == nullptr) return UploadErrorAction::backOff;
  if (failure->kind == ReportFailure::Kind::rateLimited) return UploadErrorAction::waitAsAsked;
  if (failure->kind != ReportFailure::Kind::http) return UploadErrorAction::backOff;
  const int status = failure->status;
  if (status == 400 || status == 413) return UploadErrorAction::setAside;
  if (status == 401) return UploadErrorAction::rejectDevice;
  // 400, 401 and 413 have already returned, so 302 or 404 ends here, while 409, 429 and 503 fall
  // through to backing off.
  if (status <= 499 && status != 409 && status != 429) return UploadErrorAction::showStatus;
  return UploadErrorAction::backOff;
}

}  // namespace vesk
