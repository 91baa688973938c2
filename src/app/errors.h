// Every error code of the application back end, and the one error type its operations return.
//
// A command fails with a static upper-case code (or, for key-file and password failures, the
// signer's lower-case text passed through by the wallet core). `AppError` can only be made
// from the back end's own codes below, a wallet-core error or a service-request error, so every
// text the interface receives is typed exactly once in the program.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string_view>

#include "api/errors.h"
#include "core/errors.h"

namespace orvex::app {

enum class [[nodiscard]] AppErrorCode : std::uint8_t {
  kUpdateInProgress,     // "UPDATE_IN_PROGRESS": an update installation holds the update gate
  kUpdateBusy,           // "UPDATE_BUSY": a count of the update gate is held, or a check or
                         //   installation is already running
  kCoreUnavailable,      // "CORE_UNAVAILABLE": the wallet-core (or updater) mutex is poisoned
  kStaleAction,          // "STALE_ACTION": a newer command or the window's closing superseded this one
  kClipboardFailed,      // "CLIPBOARD_FAILED"
  kExplorerUnavailable,  // "EXPLORER_UNAVAILABLE"
  kWalletLocked,         // "WALLET_LOCKED"
  kDialogFailed,         // "DIALOG_FAILED": the file dialog answered nothing
  kDialogCancelled,      // "DIALOG_CANCELLED"
  kNativeTaskFailed,     // "NATIVE_TASK_FAILED": a blocking-pool job ended without a result
};

// The upper-case text of a code. Static storage, never empty.
std::string_view app_error_code_text(AppErrorCode code) noexcept;

// A command's failure code: static text from one of the three sources.
class [[nodiscard]] AppError {
 public:
  AppError(AppErrorCode code) noexcept : text_(app_error_code_text(code)) {}  // NOLINT: implicit
  AppError(core::CoreError error) noexcept : text_(error.text()) {}            // NOLINT
  AppError(core::WalletErrorCode code) noexcept : AppError(core::CoreError(code)) {}  // NOLINT
  AppError(api::ApiErrorCode code) noexcept : text_(api::api_error_code(code)) {}     // NOLINT

  constexpr std::string_view text() const noexcept { return text_; }
  friend bool operator==(const AppError& a, const AppError& b) noexcept {
    return a.text_ == b.text_;
  }

 private:
  std::string_view text_;
};

std::ostream& operator<<(std::ostream& out, const AppError& error);

template <class T>
using AppResult = std::expected<T, AppError>;

}  // namespace orvex::app
