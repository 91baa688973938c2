// The wallet's one key: creating its encrypted key file ("wallet.json"), restoring it from a
// backup, exporting a backup copy, and unlocking it.
//
// Unlocking is split in two so that the slow key-file decryption runs without the core mutex:
// begin_unlock (under the mutex) locks the wallet and reads the file; decrypt_for_unlock (on a
// worker, no core involved) opens it with the password; finish_unlock (under the mutex again)
// installs the key only if nothing happened to the core in between. The handle and the result
// carry the instance id and the generation of the start, and every lock, unlock start and
// log-in start advances the generation, so a result that arrives late is refused and its key
// wiped.
//
// Passwords are taken as SecretString by value and so are wiped on every path; a key that is
// not installed is wiped before it is dropped.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/wallet_core.h"
#include "records/secret.h"
#include "signer/error.h"
#include "signer/wallet_signer.h"

namespace orvex::core {

// What the decryption step needs, copied out of the core. The key-file bytes are encrypted and
// not secret.
struct UnlockHandle {
  std::string instance_id;
  std::string key_file;
  std::uint64_t generation = 0;
};

// The decryption's outcome with the instance id and generation of its handle.
struct UnlockResult {
  std::expected<signer::WalletSigner, signer::SignerError> outcome;
  std::string instance_id;
  std::uint64_t generation = 0;
};

// Starts an unlock: ends the session (the generation advances), wipes and drops an unlocked
// key, then reads "wallet.json" (private-file check, at most 65,536 bytes). An unlock therefore
// always locks first, also when its password later proves wrong. No idle rule, no "LOCKED"
// precondition.
// Returns the handle with the core's instance id, the bytes and the new generation.
// Errors: the key-file reader's texts ("cannot open regular file" when the file is missing,
// "cannot inspect file", "invalid file type, permissions or size", "file too large",
// "cannot read file").
[[nodiscard]] CoreResult<UnlockHandle> begin_unlock(WalletCore& core);

// Opens the handle's key file with `password`; touches no shared state and may run on any
// thread. The password is wiped before this returns.
// Returns the result carrying the signer or the signer's error ("password must contain
// 12..1024 bytes", "invalid or unsupported Web3 v3 keystore", "invalid keystore or password"),
// and the handle's instance id and generation.
UnlockResult decrypt_for_unlock(UnlockHandle handle, records::SecretString password);

// Ends an unlock. When the result's instance id and generation are still the core's: a signer
// error is returned unchanged (the wallet stays locked) and a key goes to install_key.
// Otherwise the key, if any, is wiped in place and the answer is kStaleUnlock.
// On return the key in `result` has been either moved into the core or wiped.
// Errors: kStaleUnlock; the signer's text of the result; those of install_key.
[[nodiscard]] CoreStatus finish_unlock(WalletCore& core, UnlockResult&& result);

// Installs a key opened from the wallet's key file. In this order: kWalletAddressMismatch when
// the core knows another wallet address, or when a journal record was prepared for another
// sender (the key is wiped, nothing changes); then the address becomes the key's and wallet
// exists true; then "metadata.json" is written with the current backup flag (on failure the key
// is wiped and the storage code returned; the address stays); then the session ends, a
// previously installed key is wiped, the key is installed and both activity stamps read now.
// On return the key in `key` has been either moved into the core or wiped.
// Errors: kWalletAddressMismatch; the codes of save_metadata.
[[nodiscard]] CoreStatus install_key(WalletCore& core, signer::WalletSigner&& key);

// The last step of install_key without any check: ends the session, wipes a previously
// installed key, installs `key` and sets both activity stamps to now. For callers that have
// already set the address and written the metadata themselves.
void set_unlocked_key(WalletCore& core, signer::WalletSigner&& key);

// Creates the wallet: a new random key encrypted with `password` into "wallet.json"
// (create-new, owner-only), "metadata.json" with backup saved false, and the key, read back
// from the file just written, installed. The user must export a backup before logging in.
// Returns the new address as "0x" and 40 lowercase hexadecimal digits.
// Errors, in this order: kWalletExists (a wallet is known, "wallet.json" is present even
// empty, or the journal holds records); the storage read codes of "wallet.json"; the texts of
// signer::create_keystore ("destination exists", "password must contain 12..1024 bytes",
// "keystore creation failed", the write's texts); the codes of save_metadata; the texts of
// reading and opening the written file; those of install_key. A failure after the file was
// written leaves it in place, and the wallet counts as existing.
[[nodiscard]]
CoreResult<std::string> create_wallet(WalletCore& core, records::SecretString password);

// Restores the wallet from the key file at `source` (any access list: a backup the user chose
// may have been copied from anywhere). The file must open with `password`; its bytes are then
// copied unchanged into "wallet.json" (create-new, owner-only), "metadata.json" is written with
// backup saved true (the user holds the backup just imported) and the key is installed.
// Returns the address as "0x" and 40 lowercase hexadecimal digits.
// Errors, in this order: kWalletExists and the storage read codes as create_wallet; the texts
// of reading the source; the texts of opening it; the storage read codes of "wallet.json";
// kStorageWriteFailed, kStorageSyncFailed, kDestinationExistsOrWriteFailed (the copy); the
// codes of save_metadata. The key is wiped on every failure.
[[nodiscard]]
CoreResult<std::string> import_wallet(WalletCore& core, const std::filesystem::path& source,
                                      records::SecretString password);

// Writes a byte-for-byte copy of "wallet.json" to `destination` (create-new, owner-only,
// through a flushed temporary file in the destination's folder) and records that a backup
// exists (only the first export writes "metadata.json"). A destination without a folder part
// is taken in the current folder. The key is not used.
// Errors, in this order: kLocked (after the idle rule); kInvalidBackupPath (the path holds a
// NUL byte, or its folder does not exist, is not a folder or cannot be resolved);
// kBackupInsideWallet (the resolved folder is the wallet folder or lies inside it, compared
// component by component with ASCII letters folded to lower case); kInvalidBackupPath (no file
// name, or the name is "." or ".."); the key-file reader's texts; kStorageWriteFailed (the
// temporary file could not be made, protected or written), kStorageSyncFailed (not flushed, or
// the folder not confirmed after the move), kDestinationExistsOrWriteFailed (something exists
// at the name; it is left untouched); the codes of save_metadata (the copy stays).
[[nodiscard]] CoreStatus export_backup(WalletCore& core, const std::filesystem::path& destination);

}  // namespace orvex::core
