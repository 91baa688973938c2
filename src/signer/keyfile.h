// The encrypted key file: the wallet's one key in the Web3 secret-storage version 3 format
// ("wallet.json" in the data folder, or a backup copy the user chose).
//
// Only one shape is accepted: version 3, AES-128-CTR, scrypt with n 8192, r 8, p 1 and a
// 32-byte derived key, and exactly the keys listed below. Key files are read within 65,536
// bytes, created with a fresh random key under create-new semantics and owner-only access, and
// opened with their password into a WalletSigner, the only form in which the key leaves this
// code. Every failure is one SignerError; none names a path, a system error or why a
// decryption failed.
//
// No state and no lock: calls may run at the same time on any threads. Nothing here writes
// outside the destination of create_keystore / write_keystore_file; in particular no copy of
// a key file, encrypted or not, is made in a temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/json.h"
#include "signer/bytes.h"
#include "signer/error.h"
#include "signer/wallet_signer.h"
#include "storage/codes.h"

namespace orvex::signer {

// The largest key file read or accepted, in bytes.
inline constexpr std::size_t kMaxKeystoreBytes = 65'536;
// Password length in bytes of its UTF-8 text (not characters).
inline constexpr std::size_t kMinPasswordBytes = 12;
inline constexpr std::size_t kMaxPasswordBytes = 1'024;

// ---- The key-file records. Only read, never written by these types. ----
//
// Each record is a JSON object with exactly its keys (any order; an unknown, repeated or
// missing key fails) or a JSON array of its values in the order declared here. Numbers are
// JSON integers without fraction or exponent; hexadecimal fields are kept as the text read.

struct CipherParams {
  std::string iv;
};

struct ScryptParams {
  std::uint32_t dklen = 0;
  std::uint32_t n = 0;
  std::uint32_t p = 0;
  std::uint32_t r = 0;
  std::string salt;
};

struct Crypto {
  std::string cipher;
  CipherParams cipherparams;
  std::string ciphertext;
  std::string kdf;
  ScryptParams kdfparams;  // no other key-derivation parameter form is read
  std::string mac;
};

struct Web3Keystore {
  std::uint8_t version = 0;  // 0..255
  std::string id;
  Crypto crypto;
};

// Takes JSON bytes; returns the records, or a ReadError. The error's text is a diagnostic for
// tests only: the key-file operations turn every reading failure into kUnsupportedKeystore.
[[nodiscard]] records::ReadResult<Web3Keystore> parse_web3_keystore_json(std::string_view bytes);

// Takes a key file's text; succeeds when it is at most kMaxKeystoreBytes, reads as a
// Web3Keystore, and carries: an `id` of 36 characters with "-" at positions 8, 13, 18 and 23
// and a hexadecimal digit elsewhere; version 3; cipher exactly "aes-128-ctr"; kdf exactly
// "scrypt"; dklen 32, n 8192, p 1, r 8; salt of 64, iv of 32, ciphertext of 64 and mac of 64
// hexadecimal digits (either case, no "0x").
// Error: kUnsupportedKeystore for any failure.
[[nodiscard]] SignerResult<void> validate_web3_keystore(std::string_view text);

// Takes a path and whether the file must be private (owned by the current user, no access for
// anyone else); returns the whole content of the plain file there, at most kMaxKeystoreBytes.
// Errors: kCannotOpenRegularFile (missing, or not openable, or a folder), kCannotInspectFile,
// kInvalidFileTypePermissionsOrSize (a link, pipe or device; not private when required; larger
// than the limit), kFileTooLarge (it grew past the limit while being read), kCannotReadFile.
[[nodiscard]]
SignerResult<std::string> read_keystore_file(const std::filesystem::path& path,
                                             bool require_private);

// read_keystore_file with privacy required.
[[nodiscard]]
SignerResult<std::string> read_private_keystore_file(const std::filesystem::path& path);

// Takes a destination path and a key file's text; writes the text there through a private
// temporary file in the same folder, flushed, then moved into place without replacing
// anything. An existing destination is never overwritten.
// Errors: kCannotCreatePrivateTemporaryFile, kCannotWriteKeystore, kCannotSyncKeystore,
// kDestinationExistsOrCannotBeCreated (something is at the destination, or the move failed),
// kDirectorySyncFailed (the file was moved into place but the folder could not be confirmed:
// the destination may exist). On every error but the last the destination is untouched and no
// temporary file remains.
[[nodiscard]]
SignerResult<void> write_keystore_file(const std::filesystem::path& destination,
                                       std::string_view text);

// Takes a destination path and a password (bytes of UTF-8 text); makes a new random key,
// encrypts it into a key file (scrypt n 8192, r 8, p 1; AES-128-CTR; Keccak-256 code; random
// salt, IV and UUID) and writes that file to the destination, private from its first byte and
// without replacing anything. Returns the new key's address. The key bytes are wiped.
// Errors, checked in this order: kDestinationExists (anything at the destination, a dangling
// link included; nothing is changed), kPasswordLength (outside 12..1024 bytes),
// kKeystoreCreationFailed, kUnsupportedKeystore (the made text fails its own check), then the
// errors of write_keystore_file. No file is left at the destination except after
// kDirectorySyncFailed.
[[nodiscard]]
SignerResult<Address> create_keystore(const std::filesystem::path& destination,
                                      std::string_view password);

// Takes a key file's text and its password; returns the unlocked signer. Touches no file.
// Errors, checked in this order: kPasswordLength, kUnsupportedKeystore (the text fails
// validate_web3_keystore, even with the right password), kInvalidKeystoreOrPassword (wrong
// password, altered content or authentication code, or decrypted bytes that are no valid
// secp256k1 key). The derived and decrypted key bytes are wiped on every path.
[[nodiscard]]
SignerResult<WalletSigner> open_keystore(std::string_view text, std::string_view password);

// Exactly open_keystore: the wallet core's entry for unlocking, for the check after creation
// and for import.
[[nodiscard]]
SignerResult<WalletSigner> open_wallet_signer(std::string_view text, std::string_view password);

namespace detail {
// The message of each failure of the bounded read and of the atomic write (kWritten is not a
// failure and gives kDirectorySyncFailed, the one message that does not claim the file absent).
// Apart so that every failure, most of which need a failing disk, is checked.
SignerError keystore_read_error(storage::PrivateReadError error) noexcept;
SignerError keystore_write_error(storage::AtomicWriteResult result) noexcept;
}  // namespace detail

}  // namespace orvex::signer
