#include "core/wallet_core.h"

#include <limits>
#include <utility>

#include "core/journal_checks.h"
#include "records/product.h"
#include "signer/canonical.h"

namespace orvex::core {

namespace {

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t result = 0;
  if (__builtin_sub_overflow(a, b, &result)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return result;
}

// The metadata's address and flag, when the file is readable and names a canonical address;
// anything else is ignored, because the key file and the journal remain the authority and an
// unreadable metadata file must never keep the wallet from opening.
struct MetadataHint {
  std::optional<std::string> address;
  bool backup_saved = false;
};

MetadataHint read_metadata_hint(const std::optional<std::string>& bytes) {
  MetadataHint hint;
  if (!bytes.has_value()) return hint;
  auto metadata = records::parse_metadata_json(*bytes);
  if (!metadata || !signer::parse_lowercase_address(metadata->address)) return hint;
  hint.address = std::move(metadata->address);
  hint.backup_saved = metadata->backup_saved;
  return hint;
}

// The file-level rules of "journal.json" and then every record. Returns the journal's records
// and owner.
[[nodiscard]]
CoreResult<records::Journal> read_journal(std::string_view bytes, bool key_file_present,
                                          const std::optional<std::string>& candidate_address) {
  auto journal = records::parse_journal_json(bytes);
  if (!journal) return std::unexpected(CoreError(WalletErrorCode::kJournalCorrupt));
  const bool fits = key_file_present && journal->version == kJournalVersion &&
                    journal->chain_id == signer::kOrvexChainIdText &&
                    journal->records.size() <= kMaxJournalRecords &&
                    (!candidate_address.has_value() || journal->owner == *candidate_address);
  if (!fits) return std::unexpected(CoreError(WalletErrorCode::kJournalMismatch));
  if (auto owner = signer::parse_lowercase_address(journal->owner); !owner) {
    return std::unexpected(CoreError(owner.error()));
  }
  if (auto checked = validate_journal_records(journal->records, journal->owner); !checked) {
    return std::unexpected(checked.error());
  }
  return std::move(*journal);
}

void lock_key(WalletCore& core) {
  end_session(core);
  if (core.key.has_value()) {
    core.key->wipe_to_scalar_one();
    core.key.reset();
  }
}

}  // namespace

CoreResult<WalletCore> open_wallet_core(const std::filesystem::path& folder) {
  return open_wallet_core_with_clock(folder, make_system_clock());
}

CoreResult<WalletCore> open_wallet_core_with_clock(const std::filesystem::path& folder,
                                                   std::shared_ptr<const Clock> clock) {
  // Every early return below drops `lock`, which frees "wallet.lock" again.
  auto lock = storage::acquire_app_data_lock(folder);
  if (!lock) return std::unexpected(CoreError(lock.error()));
  std::filesystem::path root = lock->root();

  auto key_file = storage::read_storage_file(root, kKeyFileName);
  if (!key_file) return std::unexpected(CoreError(key_file.error()));
  // Only presence counts: the key file is decrypted at unlock, never at open.
  const bool wallet_exists = key_file->has_value();

  auto metadata_bytes = storage::read_storage_file(root, kMetadataFileName);
  if (!metadata_bytes) return std::unexpected(CoreError(metadata_bytes.error()));
  MetadataHint hint = read_metadata_hint(*metadata_bytes);
  const bool backup_saved = wallet_exists && hint.backup_saved;

  auto journal_bytes = storage::read_storage_file(root, kJournalFileName);
  if (!journal_bytes) return std::unexpected(CoreError(journal_bytes.error()));
  std::vector<records::Record> journal;
  std::optional<std::string> wallet_address;
  if (journal_bytes->has_value()) {
    auto loaded = read_journal(**journal_bytes, wallet_exists, hint.address);
    if (!loaded) return std::unexpected(loaded.error());
    wallet_address = std::move(loaded->owner);
    journal = std::move(loaded->records);
  } else if (wallet_exists) {
    wallet_address = std::move(hint.address);
  }

  auto orvex = load_pending_journal(root, wallet_address);
  if (!orvex) return std::unexpected(orvex.error());

  return WalletCore{
      .key = std::nullopt,
      .instance_id = new_uuid_text(),
      .storage_root = std::move(root),
      .app_data_lock = std::move(*lock),
      .journal = std::move(journal),
      .orvex = std::move(*orvex),
      .wallet_address = std::move(wallet_address),
      .session = std::nullopt,
      .login_attempt = std::nullopt,
      .last_activity_monotonic = Elapsed{0},
      .clock = std::move(clock),
      .generation = 0,
      .last_activity_wall = 0,
      .wallet_exists = wallet_exists,
      .backup_saved = backup_saved,
      .storage_blocked = false,
  };
}

void touch_activity(WalletCore& core) {
  if (is_unlocked(core)) {
    const Elapsed elapsed = core.clock->elapsed();
    if (elapsed >= core.last_activity_monotonic &&
        elapsed - core.last_activity_monotonic >= kIdleLimit) {
      lock_key(core);
      return;
    }
    // The elapsed counter of a process may not see every pause of the machine; the wall clock
    // does. Only a forward gap counts, so setting the clock back cannot lock or unlock anything.
    if (saturating_sub(core.clock->wall_millis(), core.last_activity_wall) >
        kIdleWallLimitMillis) {
      lock_key(core);
      return;
    }
  }
  if (core.session.has_value() && core.clock->wall_millis() >= core.session->expires_at) {
    end_session(core);
  }
}

CoreStatus record_activity(WalletCore& core) {
  touch_activity(core);
  if (!is_unlocked(core)) return std::unexpected(CoreError(WalletErrorCode::kLocked));
  core.last_activity_monotonic = core.clock->elapsed();
  core.last_activity_wall = core.clock->wall_millis();
  return {};
}

void lock_wallet(WalletCore& core) { lock_key(core); }

void end_session(WalletCore& core) {
  // A wrapped generation would make tickets of a long-gone session current again.
  if (core.generation == std::numeric_limits<std::uint64_t>::max()) {
    stop_program(kGenerationExhausted);
  }
  core.generation += 1;
  core.session.reset();  // SecretString wipes the token's whole allocation
  core.login_attempt.reset();
  clear_orvex_session(core.orvex);
}

CoreStatus save_metadata(WalletCore& core, bool backup_saved) {
  if (!core.wallet_address.has_value()) {
    return std::unexpected(CoreError(WalletErrorCode::kNoWallet));
  }
  std::string bytes;
  records::write_metadata(records::Metadata{*core.wallet_address, backup_saved}, bytes);
  if (auto written = storage::replace_storage_file(core.storage_root, kMetadataFileName, bytes);
      !written) {
    return std::unexpected(CoreError(written.error()));
  }
  core.backup_saved = backup_saved;
  return {};
}

CoreStatus save_pending_file(WalletCore& core) {
  if (!core.wallet_address.has_value()) {
    return std::unexpected(CoreError(WalletErrorCode::kNoWallet));
  }
  const records::JournalV file{core.orvex.token_address, *core.wallet_address,
                               core.orvex.pending};
  std::string bytes;
  records::write_journal_v(file, bytes);
  if (auto written = storage::replace_storage_file(core.storage_root, kPendingFileName, bytes);
      !written) {
    // The list in memory now holds a transfer the file may not: nothing may be prepared or
    // confirmed on top of it until a restart has read back what is really on disk.
    core.storage_blocked = true;
    return std::unexpected(CoreError(written.error()));
  }
  return {};
}

}  // namespace orvex::core
