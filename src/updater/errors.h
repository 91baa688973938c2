// The updater's own error codes, as the interface receives them in {"code": ...} and in the
// "error" field of the updater snapshot. The codes it shares with the rest of the back end
// ("UPDATE_BUSY", "CORE_UNAVAILABLE", "NATIVE_TASK_FAILED") are app::AppErrorCode's.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvex::updater {

enum class [[nodiscard]] UpdateErrorCode : std::uint8_t {
  kConfigInvalid,       // "UPDATE_CONFIG_INVALID"
  kCheckFailed,         // "UPDATE_CHECK_FAILED"
  kNotAvailable,        // "UPDATE_NOT_AVAILABLE"
  kChannelMismatch,     // "UPDATE_CHANNEL_MISMATCH"
  kLocationInvalid,     // "UPDATE_LOCATION_INVALID"
  kPendingOperations,   // "UPDATE_PENDING_OPERATIONS"
  kDownloadFailed,      // "UPDATE_DOWNLOAD_FAILED"
  kBackupFailed,        // "UPDATE_BACKUP_FAILED"
  kInstallFailed,       // "UPDATE_INSTALL_FAILED"
  kRollbackFailed,      // "UPDATE_ROLLBACK_FAILED": the new program is in place but does not
                        //   start, and the old one could not be put back from the backup
};

// Static text, never empty.
std::string_view update_error_code_text(UpdateErrorCode code) noexcept;

}  // namespace orvex::updater
