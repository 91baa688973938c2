// The wallet core: the state machine of the one wallet the program manages.
//
// Its whole state is the WalletCore record, made once per process by open_wallet_core and kept
// for the rest of the run behind the shell's core mutex. Every operation is a plain synchronous
// function on the record, called with that mutex held: it applies the idle rule first, checks
// its input, changes the record and writes what must survive a restart. Nothing here talks to
// the network or waits; an operation that needs the service hands out a ticket and a later
// operation accepts the answer as bytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/errors.h"
#include "core/orvex_state.h"
#include "core/response.h"
#include "core/uuid.h"
#include "records/journal.h"
#include "records/secret.h"
#include "signer/wallet_signer.h"
#include "storage/app_data.h"

namespace orvex::core {

// File names in the application-data folder.
inline constexpr std::string_view kKeyFileName = "wallet.json";
inline constexpr std::string_view kMetadataFileName = "metadata.json";
inline constexpr std::string_view kJournalFileName = "journal.json";

// The older route's journal: the only version it may name (its one chain is
// signer::kOrvexChainIdText), and its record limit.
inline constexpr std::uint32_t kJournalVersion = 1;
inline constexpr std::size_t kMaxJournalRecords = 1000;

// Idleness after which an unlocked wallet locks itself.
inline constexpr Elapsed kIdleLimit = std::chrono::seconds(300);
// The same limit on the wall clock: a gap above this many milliseconds locks.
inline constexpr std::int64_t kIdleWallLimitMillis = 299'999;

// The unlocked key, or none while the wallet is locked.
using KeyState = std::optional<signer::WalletSigner>;

// The service's bearer session.
struct Session {
  records::SecretString token;  // 43 characters of [0-9A-Za-z_-]; wiped when dropped
  std::int64_t expires_at = 0;  // milliseconds since the Unix epoch
};

// The log-in exchange in progress.
struct LoginAttempt {
  std::string id;                // made by new_uuid_text
  std::int64_t deadline = 0;     // milliseconds since the Unix epoch; 0 until answered
  bool answered = false;
};

struct WalletCore {
  // The unlocked key with its address, or none (locked); none at open.
  KeyState key;
  // Identifier of this core, made at open and never changed; tickets and unlock handles carry
  // a copy, so an answer meant for another core is refused.
  std::string instance_id;
  // Canonical path of the application-data folder.
  std::filesystem::path storage_root;
  // The exclusively locked "wallet.lock"; dropping the core releases it.
  storage::AppDataLock app_data_lock;
  // The older route's journal as loaded at open (at most 1000 records); never changed.
  std::vector<records::Record> journal;
  // Product-token state: pending transfers, and the session's profile, balance, history, draft.
  OrvexState orvex;
  // "0x" and 40 lowercase hexadecimal digits.
  std::optional<std::string> wallet_address;
  // Exists only while the key is unlocked.
  std::optional<Session> session;
  std::optional<LoginAttempt> login_attempt;
  // The clock's elapsed time at the last recorded activity; 0 at open.
  Elapsed last_activity_monotonic{0};
  // The time source; shared and read-only.
  std::shared_ptr<const Clock> clock;
  // Number of sessions ended since open. Never decreases and never wraps.
  std::uint64_t generation = 0;
  // Wall-clock milliseconds at the last recorded activity; 0 at open.
  std::int64_t last_activity_wall = 0;
  // A key file is known to exist.
  bool wallet_exists = false;
  // An encrypted backup has been exported (mirrors "metadata.json").
  bool backup_saved = false;
  // A write of "orvex-pending.json" failed during this run; never cleared until the next open.
  bool storage_blocked = false;
};

// Opens the wallet in the application-data folder `folder`, with the system clock.
// Returns the core: locked, no session, generation 0, both activity stamps 0, storage not
// blocked; wallet exists, backup saved, wallet address, journal and pending list from the files.
// Errors, from the first failing step: the codes of storage::acquire_app_data_lock
// (kAppDataInvalid, kAppDataCreateFailed, kAppDataBusy, kProcessLockFailed); the read codes of
// storage::read_storage_file for "wallet.json", "metadata.json", "journal.json" and
// "orvex-pending.json"; kJournalCorrupt; kJournalMismatch; the owner's address text; the codes
// of validate_journal_records; the codes of load_pending_journal. After a failure the lock is
// free again.
[[nodiscard]] CoreResult<WalletCore> open_wallet_core(const std::filesystem::path& folder);

// As open_wallet_core with the given clock (tests pass a fake one).
[[nodiscard]]
CoreResult<WalletCore> open_wallet_core_with_clock(const std::filesystem::path& folder,
                                                   std::shared_ptr<const Clock> clock);

// The idle rule, applied first by most operations. While unlocked: locks when 300 s or more of
// elapsed time have passed since the last activity, or when the wall clock has moved more than
// 299,999 ms past it (a wall clock that went back never locks). Otherwise ends a session whose
// expiry the wall clock has reached. Cannot fail.
void touch_activity(WalletCore& core);

// touch_activity; then, when unlocked, records now as the last activity on both clocks.
// Errors: kLocked (the key is locked; no stamp changes).
[[nodiscard]] CoreStatus record_activity(WalletCore& core);

// Ends the session, wipes the key in place and locks. No precondition; cannot fail.
void lock_wallet(WalletCore& core);

// Ends the session: raises the generation (so every ticket and unlock handle made before is
// refused), wipes and drops the session token, drops the login attempt and clears the
// product-token session data (the pending list stays). Stops the program with "generation
// exhausted" if the generation would wrap.
void end_session(WalletCore& core);

// Writes "metadata.json" as {"address":…,"backup_saved":…} and, on success, sets backup saved.
// Errors: kNoWallet (no wallet address); the codes of storage::replace_storage_file. A failure
// leaves backup saved as it was and never blocks storage. (kEncodingFailed is reserved for an
// encoding failure; the records' writers cannot fail, so it does not arise.)
[[nodiscard]] CoreStatus save_metadata(WalletCore& core, bool backup_saved);

// Writes the whole pending list to "orvex-pending.json" with the token and wallet address.
// Errors: kNoWallet (no wallet address; storage is not blocked); the codes of
// storage::replace_storage_file, which block storage for the rest of the run. The pending list
// in memory is never rolled back. (As for save_metadata, kEncodingFailed does not arise.)
[[nodiscard]] CoreStatus save_pending_file(WalletCore& core);

// Whether the key is unlocked.
[[nodiscard]]
inline bool is_unlocked(const WalletCore& core) noexcept { return core.key.has_value(); }

}  // namespace orvex::core
