// Every error code of the wallet core, in one place, and the one error type its operations
// return.
//
// A wallet-core failure reaches the interface as a static text: one of the core's own
// upper-case codes below, a storage code passed on unchanged, or one of the signer's lower-case
// texts passed on unchanged. `CoreError` can only be made from those three sources, so no
// operation can invent a text of its own, and each text is typed exactly once (here, in
// storage/codes.cpp or in signer/error.cpp).
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "signer/error.h"
#include "storage/codes.h"

namespace orvex::core {

// The wallet core's own codes. The comment names where each one arises.
enum class [[nodiscard]] WalletErrorCode : std::uint8_t {
  // State, opening and files.
  kLocked,                        // "LOCKED": the key is locked (after the idle rule)
  kNoWallet,                      // "NO_WALLET": no wallet address is known
  kEncodingFailed,                // "ENCODING_FAILED": a file's JSON could not be built
  kResponseTooLarge,              // "RESPONSE_TOO_LARGE": an answer (or the pending file) over 1 MiB
  kInvalidResponse,               // "INVALID_RESPONSE": an answer the strict reader refuses
  kJournalCorrupt,                // "JOURNAL_CORRUPT": unreadable journal, bad or repeated ids
  kJournalMismatch,               // "JOURNAL_MISMATCH": the journal does not fit this wallet
  kStorageBlockedReopenRequired,  // "STORAGE_BLOCKED_REOPEN_REQUIRED": a pending-file write failed
  // Tickets, log-in and session.
  kLoginRequired,   // "LOGIN_REQUIRED": no session
  kStaleTicket,     // "STALE_TICKET": the ticket no longer describes the current state
  kWrongTicket,     // "WRONG_TICKET": a ticket of another kind
  kBackupRequired,  // "BACKUP_REQUIRED": log-in before the backup was exported
  kInvalidSession,  // "INVALID_SESSION": the session answer is refused
  // Key lifecycle.
  kWalletExists,           // "WALLET_EXISTS"
  kStaleUnlock,            // "STALE_UNLOCK"
  kWalletAddressMismatch,  // "WALLET_ADDRESS_MISMATCH"
  kInvalidBackupPath,      // "INVALID_BACKUP_PATH"
  kBackupInsideWallet,     // "BACKUP_INSIDE_WALLET"
  // Validation rules.
  kProfileLimit,       // "PROFILE_LIMIT": more than 1000 recipients
  kInvalidRecipients,  // "INVALID_RECIPIENTS"
  kInvalidGroup,       // "INVALID_GROUP"
  kInvalidAmount,      // "INVALID_AMOUNT"
  // Product-token transfer.
  kInvalidOrvexRequest,       // "INVALID_ORVEX_REQUEST"
  kLegacyTransferPending,     // "LEGACY_TRANSFER_PENDING"
  kTransferPending,           // "TRANSFER_PENDING"
  kInvalidRecipient,          // "INVALID_RECIPIENT"
  kInvalidRecipientChecksum,  // "INVALID_RECIPIENT_CHECKSUM"
  kSelfTransfer,              // "SELF_TRANSFER"
  kDraftNotFound,             // "DRAFT_NOT_FOUND"
  kInvalidOrvexAssembly,      // "INVALID_ORVEX_ASSEMBLY"
  kDraftExpired,              // "DRAFT_EXPIRED"
  kInvalidTime,               // "INVALID_TIME": an instant outside the years 0000 to 9999
  // Product-token state and refresh.
  kOrvexJournalMismatch,    // "ORVEX_JOURNAL_MISMATCH": the pending file does not fit
  kInvalidOrvexProfile,     // "INVALID_ORVEX_PROFILE"
  kInvalidOrvexHistory,     // "INVALID_ORVEX_HISTORY"
  kOrvexOperationMismatch,  // "ORVEX_OPERATION_MISMATCH"
  // Checks of the older route's journal.
  kJournalStreamConflict,  // "JOURNAL_STREAM_CONFLICT"
  kPrepareMismatch,        // "PREPARE_MISMATCH"
  kInvalidDeadline,        // "INVALID_DEADLINE"
  kOperationMismatch,      // "OPERATION_MISMATCH"
  kHashMismatch,           // "HASH_MISMATCH"
  kMissingReceiptId,       // "MISSING_RECEIPT_ID"
  kInvalidTimestamp,       // "INVALID_TIMESTAMP"
};

// The upper-case text of a code, e.g. "STALE_TICKET". Static storage, never empty.
[[nodiscard]] std::string_view wallet_error_code_text(WalletErrorCode code) noexcept;

// The failure of a wallet-core operation: one code of one of the three sources above. Callers
// branch on the code itself (`error == WalletErrorCode::kStaleTicket`,
// `error == storage::StorageError::kAppDataBusy`, or `wallet_code()`), never on its text; the
// text is looked up in its source's one table only when it is shown or passed on.
class [[nodiscard]] CoreError {
 public:
  // Which table a code belongs to.
  enum class Source : std::uint8_t { kWallet, kStorage, kSigner };

  CoreError(WalletErrorCode code) noexcept  // NOLINT: implicit by design
      : source_(Source::kWallet), value_(static_cast<std::uint8_t>(code)) {}
  CoreError(storage::StorageError error) noexcept  // NOLINT
      : source_(Source::kStorage), value_(static_cast<std::uint8_t>(error)) {}
  CoreError(signer::SignerError error) noexcept  // NOLINT
      : source_(Source::kSigner), value_(static_cast<std::uint8_t>(error)) {}

  [[nodiscard]] constexpr Source source() const noexcept { return source_; }

  // The code, when it comes from that source; empty otherwise.
  [[nodiscard]] std::optional<WalletErrorCode> wallet_code() const noexcept;
  [[nodiscard]] std::optional<storage::StorageError> storage_error() const noexcept;
  [[nodiscard]] std::optional<signer::SignerError> signer_error() const noexcept;

  // The code as the interface receives it (static storage, never empty).
  [[nodiscard]] std::string_view text() const noexcept;

  // Equal when source and code are equal. The three tables share no text, so this is the same
  // as comparing the texts.
  friend constexpr bool operator==(const CoreError& a, const CoreError& b) noexcept = default;

 private:
  Source source_;
  std::uint8_t value_;
};

std::ostream& operator<<(std::ostream& out, const CoreError& error);
std::ostream& operator<<(std::ostream& out, WalletErrorCode code);

template <class T>
using CoreResult = std::expected<T, CoreError>;
using CoreStatus = std::expected<void, CoreError>;

// Messages of the invariant breaches that stop the program. Ordinary use cannot reach them.
inline constexpr std::string_view kGenerationExhausted = "generation exhausted";
inline constexpr std::string_view kStopUnlockedAddress = "unlocked address";
inline constexpr std::string_view kStopAuthenticated = "authenticated";

// Writes `message` as one line to standard error and ends the process abnormally. Used only
// where continuing would break an invariant that every later decision relies on.
[[noreturn]] void stop_program(std::string_view message) noexcept;

}  // namespace orvex::core
