/*
 * Maps each UpdateErrorCode to the fixed text the interface receives, and prints an UpdaterError
 * as that text.
 */
#include "updater/errors.h"

#include <ostream>

namespace orvex::updater {

// Each enumerator has its own case; there is no default, so a new enumerator without a case
// reaches the fallback below.
std::string_view update_error_code_text(UpdateErrorCode code) noexcept {
  switch (code) {
    case UpdateErrorCode::kConfigInvalid:
      return "UPDATE_CONFIG_INVALID";
    case UpdateErrorCode::kCheckFailed:
      return "UPDATE_CHECK_FAILED";
    case UpdateErrorCode::kNotAvailable:
      return "UPDATE_NOT_AVAILABLE";
    case UpdateErrorCode::kChannelMismatch:
      return "UPDATE_CHANNEL_MISMATCH";
    case UpdateErrorCode::kLocationInvalid:
      return "UPDATE_LOCATION_INVALID";
    case UpdateErrorCode::kPendingOperations:
      return "UPDATE_PENDING_OPERATIONS";
    case UpdateErrorCode::kDownloadFailed:
      return "UPDATE_DOWNLOAD_FAILED";
    case UpdateErrorCode::kBackupFailed:
      return "UPDATE_BACKUP_FAILED";
    case UpdateErrorCode::kInstallFailed:
      return "UPDATE_INSTALL_FAILED";
    case UpdateErrorCode::kRollbackFailed:
      return "UPDATE_ROLLBACK_FAILED";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; the fallback keeps
  // the result non-empty.
  return "UPDATE_CHECK_FAILED";
}

std::ostream& operator<<(std::ostream& out, const UpdaterError& error) { return out << error.text(); }

}  // namespace orvex::updater
