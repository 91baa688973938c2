/*
 * Turns wallet-core codes into their interface texts and implements CoreError's accessors, which
 * read the stored byte back as the enum of the source the error was made from. text() picks the
 * wallet table here, the storage table or the signer table by source_, so each error's text comes
 * from one table only. The file also writes errors to streams and holds the abort path for broken
 * invariants.
 */
#include "core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace orvex::core {

// The one place where the core's texts are written. No default branch: a new code without a
// text fails to compile under -Wswitch.
std::string_view wallet_error_code_text(WalletErrorCode code) noexcept {
  // Each case returns a string literal, so the returned view stays valid after the call.
  switch (code) {
    case WalletErrorCode::kLocked: return "LOCKED";
    case WalletErrorCode::kNoWallet: return "NO_WALLET";
    case WalletErrorCode::kEncodingFailed: return "ENCODING_FAILED";
    case WalletErrorCode::kResponseTooLarge: return "RESPONSE_TOO_LARGE";
    case WalletErrorCode::kInvalidResponse: return "INVALID_RESPONSE";
    case WalletErrorCode::kJournalCorrupt: return "JOURNAL_CORRUPT";
    case WalletErrorCode::kJournalMismatch: return "JOURNAL_MISMATCH";
    case WalletErrorCode::kStorageBlockedReopenRequired: return "STORAGE_BLOCKED_REOPEN_REQUIRED";
    case WalletErrorCode::kLoginRequired: return "LOGIN_REQUIRED";
    case WalletErrorCode::kStaleTicket: return "STALE_TICKET";
    case WalletErrorCode::kWrongTicket: return "WRONG_TICKET";
    case WalletErrorCode::kBackupRequired: return "BACKUP_REQUIRED";
    case WalletErrorCode::kInvalidSession: return "INVALID_SESSION";
    case WalletErrorCode::kWalletExists: return "WALLET_EXISTS";
    case WalletErrorCode::kStaleUnlock: return "STALE_UNLOCK";
    case WalletErrorCode::kWalletAddressMismatch: return "WALLET_ADDRESS_MISMATCH";
    case WalletErrorCode::kInvalidBackupPath: return "INVALID_BACKUP_PATH";
    case WalletErrorCode::kBackupInsideWallet: return "BACKUP_INSIDE_WALLET";
    case WalletErrorCode::kProfileLimit: return "PROFILE_LIMIT";
    case WalletErrorCode::kInvalidRecipients: return "INVALID_RECIPIENTS";
    case WalletErrorCode::kInvalidGroup: return "INVALID_GROUP";
    case WalletErrorCode::kInvalidAmount: return "INVALID_AMOUNT";
    case WalletErrorCode::kInvalidOrvexRequest: return "INVALID_ORVEX_REQUEST";
    case WalletErrorCode::kLegacyTransferPending: return "LEGACY_TRANSFER_PENDING";
    case WalletErrorCode::kTransferPending: return "TRANSFER_PENDING";
    case WalletErrorCode::kInvalidRecipient: return "INVALID_RECIPIENT";
    case WalletErrorCode::kInvalidRecipientChecksum: return "INVALID_RECIPIENT_CHECKSUM";
    case WalletErrorCode::kSelfTransfer: return "SELF_TRANSFER";
    case WalletErrorCode::kDraftNotFound: return "DRAFT_NOT_FOUND";
    case WalletErrorCode::kInvalidOrvexAssembly: return "INVALID_ORVEX_ASSEMBLY";
    case WalletErrorCode::kDraftExpired: return "DRAFT_EXPIRED";
    case WalletErrorCode::kInvalidTime: return "INVALID_TIME";
    case WalletErrorCode::kOrvexJournalMismatch: return "ORVEX_JOURNAL_MISMATCH";
    case WalletErrorCode::kInvalidOrvexProfile: return "INVALID_ORVEX_PROFILE";
    case WalletErrorCode::kInvalidOrvexHistory: return "INVALID_ORVEX_HISTORY";
    case WalletErrorCode::kOrvexOperationMismatch: return "ORVEX_OPERATION_MISMATCH";
    case WalletErrorCode::kJournalStreamConflict: return "JOURNAL_STREAM_CONFLICT";
    case WalletErrorCode::kPrepareMismatch: return "PREPARE_MISMATCH";
    case WalletErrorCode::kInvalidDeadline: return "INVALID_DEADLINE";
    case WalletErrorCode::kOperationMismatch: return "OPERATION_MISMATCH";
    case WalletErrorCode::kHashMismatch: return "HASH_MISMATCH";
    case WalletErrorCode::kMissingReceiptId: return "MISSING_RECEIPT_ID";
    case WalletErrorCode::kInvalidTimestamp: return "INVALID_TIMESTAMP";
  }
  // Only a value cast from outside the enumeration reaches this.
  return "UNKNOWN_ERROR";
}

// The byte is read back as a WalletErrorCode only when source_ says it came from one, so a storage
// or signer error with the same numeric value never passes as a wallet code.
std::optional<WalletErrorCode> CoreError::wallet_code() const noexcept {
  if (source_ != Source::kWallet) return std::nullopt;
  return static_cast<WalletErrorCode>(value_);
}

// Same rule as wallet_code: only an error built from a storage::StorageError yields one.
std::optional<storage::StorageError> CoreError::storage_error() const noexcept {
  if (source_ != Source::kStorage) return std::nullopt;
  return static_cast<storage::StorageError>(value_);
}

std::optional<signer::SignerError> CoreError::signer_error() const noexcept {
  if (source_ != Source::kSigner) return std::nullopt;
  return static_cast<signer::SignerError>(value_);
}

// Each constructor stored its code narrowed to one byte in value_; the cast here restores the enum
// of that source before its table is consulted.
std::string_view CoreError::text() const noexcept {
  switch (source_) {
    case Source::kWallet: return wallet_error_code_text(static_cast<WalletErrorCode>(value_));
    case Source::kStorage:
      return storage::storage_error_code(static_cast<storage::StorageError>(value_));
    case Source::kSigner:
      return signer::signer_error_text(static_cast<signer::SignerError>(value_));
  }
  // Reached only if source_ holds a value outside the three Source members, since every member
  // returns above.
  return "UNKNOWN_ERROR";
}

// Writes the same text the interface receives, so logs and test failures show e.g. STALE_TICKET
// rather than a number.
std::ostream& operator<<(std::ostream& out, const CoreError& error) { return out << error.text(); }

std::ostream& operator<<(std::ostream& out, WalletErrorCode code) {
  return out << wallet_error_code_text(code);
}

// The "%.*s" precision limits the write to message.size() bytes, so a view without a terminating
// null prints correctly; the flush gets the line out before abort, which runs no atexit handlers.
void stop_program(std::string_view message) noexcept {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace orvex::core
