/*
 * Turns each back-end error code into its fixed upper-case text, and prints an `AppError` as its
 * text alone.
 */
#include "app/errors.h"

#include <ostream>

namespace orvex::app {

std::string_view app_error_code_text(AppErrorCode code) noexcept {
  switch (code) {
    case AppErrorCode::kUpdateInProgress: return "UPDATE_IN_PROGRESS";
    case AppErrorCode::kUpdateBusy: return "UPDATE_BUSY";
    case AppErrorCode::kCoreUnavailable: return "CORE_UNAVAILABLE";
    case AppErrorCode::kStaleAction: return "STALE_ACTION";
    case AppErrorCode::kClipboardFailed: return "CLIPBOARD_FAILED";
    case AppErrorCode::kExplorerUnavailable: return "EXPLORER_UNAVAILABLE";
    case AppErrorCode::kWalletLocked: return "WALLET_LOCKED";
    case AppErrorCode::kDialogFailed: return "DIALOG_FAILED";
    case AppErrorCode::kDialogCancelled: return "DIALOG_CANCELLED";
    case AppErrorCode::kNativeTaskFailed: return "NATIVE_TASK_FAILED";
  }
  // Reached only by a value outside the listed enumerators (for example one cast from a raw
  // `std::uint8_t`); it gets the CORE_UNAVAILABLE text so the result is still never empty.
  return "CORE_UNAVAILABLE";
}

std::ostream& operator<<(std::ostream& out, const AppError& error) { return out << error.text(); }

}  // namespace orvex::app
