// The updater's own error codes, as the interface receives them in {"code": ...} and in the
// "error" field of the updater snapshot, and the one error type of its operations. The codes it
// shares with the rest of the back end ("UPDATE_BUSY", "CORE_UNAVAILABLE", "NATIVE_TASK_FAILED")
// are app::AppErrorCode's.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string_view>

#include "app/errors.h"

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
[[nodiscard]] std::string_view update_error_code_text(UpdateErrorCode code) noexcept;

// An updater failure: one of the updater's own codes or one the back end shares, so that every
// text it carries is typed once, in one of the two tables.
class [[nodiscard]] UpdaterError {
 public:
  UpdaterError(UpdateErrorCode code) noexcept : text_(update_error_code_text(code)) {}  // NOLINT: implicit
  UpdaterError(app::AppErrorCode code) noexcept : text_(app::app_error_code_text(code)) {}  // NOLINT
  UpdaterError(const app::AppError& error) noexcept : text_(error.text()) {}  // NOLINT

  // The code as the interface receives it (static storage, never empty).
  [[nodiscard]] constexpr std::string_view text() const noexcept { return text_; }
  friend bool operator==(const UpdaterError& a, const UpdaterError& b) noexcept {
    return a.text_ == b.text_;
  }

 private:
  std::string_view text_;
};

std::ostream& operator<<(std::ostream& out, const UpdaterError& error);

template <class T>
using UpdaterResult = std::expected<T, UpdaterError>;

}  // namespace orvex::updater
