#include "core/key_lifecycle.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "records/utf8.h"
#include "signer/canonical.h"
#include "signer/keyfile.h"
#include "storage/private_files.h"

namespace orvex::core {

namespace fs = std::filesystem;

namespace {

std::filesystem::path key_file_path(const WalletCore& core) {
  return core.storage_root / kKeyFileName;
}

// A wallet may be created or imported only into a folder that holds none: no key known, no
// key file (an empty one counts), and no journal of an earlier wallet.
[[nodiscard]] CoreStatus check_no_wallet(const WalletCore& core) {
  if (core.wallet_exists) return std::unexpected(CoreError(WalletErrorCode::kWalletExists));
  auto present = storage::read_storage_file(core.storage_root, kKeyFileName);
  if (!present) return std::unexpected(CoreError(present.error()));
  if (present->has_value() || !core.journal.empty()) {
    return std::unexpected(CoreError(WalletErrorCode::kWalletExists));
  }
  return {};
}

// After a key-file write, whatever its outcome, the wallet exists exactly when the file does:
// a write that failed late may still have left the file, and a later creation must then see it.
[[nodiscard]] CoreStatus refresh_wallet_exists(WalletCore& core) {
  auto present = storage::read_storage_file(core.storage_root, kKeyFileName);
  if (!present) return std::unexpected(CoreError(present.error()));
  core.wallet_exists = present->has_value();
  return {};
}

[[nodiscard]] bool same_component(const fs::path& a, const fs::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
    return records::ascii_lower(p) == records::ascii_lower(q);
  });
}

// Whether `folder` is `root` or lies below it. Both are canonical. Letters are folded because
// the wallet folder may sit on a file system that ignores case, where a differently spelled
// path still names it.
[[nodiscard]] bool is_inside(const fs::path& folder, const fs::path& root) {
  auto f = folder.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (f == folder.end() || !same_component(*f, *r)) return false;
  }
  return true;
}

CoreError backup_write_error(storage::AtomicWriteResult result) {
  switch (result) {
    case storage::AtomicWriteResult::kMoveFailed:
      return storage::StorageError::kDestinationExistsOrWriteFailed;
    case storage::AtomicWriteResult::kFlushFailed:
    case storage::AtomicWriteResult::kFolderCheckFailed:
      return storage::StorageError::kStorageSyncFailed;
    case storage::AtomicWriteResult::kTempFileFailed:
    case storage::AtomicWriteResult::kProtectFailed:
    case storage::AtomicWriteResult::kWriteFailed:
    case storage::AtomicWriteResult::kWritten:
      break;
  }
  return storage::StorageError::kStorageWriteFailed;
}

}  // namespace

CoreResult<UnlockHandle> begin_unlock(WalletCore& core) {
  // Locking first means a wrong password, or an unlock abandoned half-way, never leaves the
  // previous key or session usable.
  lock_wallet(core);
  auto bytes = signer::read_private_keystore_file(key_file_path(core));
  if (!bytes) return std::unexpected(CoreError(bytes.error()));
  return UnlockHandle{
      .instance_id = core.instance_id,
      .key_file = std::move(*bytes),
      .generation = core.generation,
  };
}

UnlockResult decrypt_for_unlock(UnlockHandle handle, records::SecretString password) {
  return UnlockResult{
      .outcome = signer::open_wallet_signer(handle.key_file, password.view()),
      .instance_id = std::move(handle.instance_id),
      .generation = handle.generation,
  };
}

CoreStatus finish_unlock(WalletCore& core, UnlockResult&& result) {
  if (result.instance_id != core.instance_id || result.generation != core.generation) {
    if (result.outcome.has_value()) result.outcome->wipe();
    return std::unexpected(CoreError(WalletErrorCode::kStaleUnlock));
  }
  if (!result.outcome.has_value()) return std::unexpected(CoreError(result.outcome.error()));
  return install_key(core, std::move(*result.outcome));
}

CoreStatus install_key(WalletCore& core, signer::WalletSigner&& key) {
  std::string address = signer::address_text(key.address());
  const bool other_wallet =
      (core.wallet_address.has_value() && *core.wallet_address != address) ||
      std::any_of(core.journal.begin(), core.journal.end(),
                  [&](const records::Record& record) { return record.prepared.from != address; });
  if (other_wallet) {
    key.wipe();
    return std::unexpected(CoreError(WalletErrorCode::kWalletAddressMismatch));
  }
  core.wallet_address = std::move(address);
  core.wallet_exists = true;
  if (auto saved = save_metadata(core, core.backup_saved); !saved) {
    key.wipe();
    return saved;
  }
  set_unlocked_key(core, std::move(key));
  return {};
}

void set_unlocked_key(WalletCore& core, signer::WalletSigner&& key) {
  lock_wallet(core);  // ends the session and wipes the key being replaced
  core.key.emplace(std::move(key));
  core.last_activity_monotonic = core.clock->elapsed();
  core.last_activity_wall = core.clock->wall_millis();
}

CoreResult<std::string> create_wallet(WalletCore& core, records::SecretString password) {
  if (auto none = check_no_wallet(core); !none) return std::unexpected(none.error());
  auto created = signer::create_keystore(key_file_path(core), password.view());
  if (auto present = refresh_wallet_exists(core); !present) {
    return std::unexpected(present.error());
  }
  if (!created) return std::unexpected(CoreError(created.error()));

  std::string address = signer::address_text(*created);
  core.wallet_address = address;
  if (auto saved = save_metadata(core, false); !saved) return std::unexpected(saved.error());
  // The key installed is the one read back from the file just written, so a wallet is never
  // unlocked with a key its own file cannot reproduce.
  auto bytes = signer::read_private_keystore_file(key_file_path(core));
  if (!bytes) return std::unexpected(CoreError(bytes.error()));
  auto key = signer::open_wallet_signer(*bytes, password.view());
  if (!key) return std::unexpected(CoreError(key.error()));
  if (auto installed = install_key(core, std::move(*key)); !installed) {
    return std::unexpected(installed.error());
  }
  return address;
}

CoreResult<std::string> import_wallet(WalletCore& core, const std::filesystem::path& source,
                                      records::SecretString password) {
  if (auto none = check_no_wallet(core); !none) return std::unexpected(none.error());
  auto bytes = signer::read_keystore_file(source, /*require_private=*/false);
  if (!bytes) return std::unexpected(CoreError(bytes.error()));
  // From here on `key` is wiped by its destructor on every early return.
  auto key = signer::open_wallet_signer(*bytes, password.view());
  if (!key) return std::unexpected(CoreError(key.error()));

  // The copy is the user's own file byte for byte: re-encrypting would change what their
  // backup and the wallet's file are.
  auto written = storage::write_new_storage_file(core.storage_root, kKeyFileName, *bytes);
  if (auto present = refresh_wallet_exists(core); !present) {
    return std::unexpected(present.error());
  }
  if (!written) return std::unexpected(CoreError(written.error()));

  std::string address = signer::address_text(key->address());
  core.wallet_address = address;
  if (auto saved = save_metadata(core, true); !saved) return std::unexpected(saved.error());
  set_unlocked_key(core, std::move(*key));
  return address;
}

CoreStatus export_backup(WalletCore& core, const std::filesystem::path& destination) {
  touch_activity(core);
  if (!is_unlocked(core)) return std::unexpected(CoreError(WalletErrorCode::kLocked));
  // The system's calls end a path at its first NUL byte: such a path would write to another
  // name than the one the user chose.
  if (destination.native().find('\0') != std::string::npos) {
    return std::unexpected(CoreError(WalletErrorCode::kInvalidBackupPath));
  }

  fs::path parent = destination.parent_path();
  if (parent.empty()) parent = ".";
  std::error_code error;
  const fs::path folder = fs::canonical(parent, error);
  if (error || !storage::is_real_directory(folder)) {
    return std::unexpected(CoreError(WalletErrorCode::kInvalidBackupPath));
  }
  // A copy inside the wallet folder is no backup: it is lost with the folder it should replace.
  if (is_inside(folder, core.storage_root)) {
    return std::unexpected(CoreError(WalletErrorCode::kBackupInsideWallet));
  }
  // "." and ".." name folders, not a file: joined to the folder they would lead the write
  // somewhere other than the folder just checked.
  const fs::path name = destination.filename();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(CoreError(WalletErrorCode::kInvalidBackupPath));
  }

  auto bytes = signer::read_private_keystore_file(key_file_path(core));
  if (!bytes) return std::unexpected(CoreError(bytes.error()));
  const storage::AtomicWriteResult written = storage::write_private_file_atomic(
      folder / name, *bytes, /*replace=*/false, /*make_private=*/true);
  if (written != storage::AtomicWriteResult::kWritten) {
    return std::unexpected(backup_write_error(written));
  }
  if (!core.backup_saved) return save_metadata(core, true);
  return {};
}

}  // namespace orvex::core
