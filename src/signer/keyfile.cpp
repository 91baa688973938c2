/*
 * Reads, checks, creates, writes and opens encrypted key files. Text is read into the Web3Keystore
 * records through field tables and callbacks. check_keystore then accepts only one fixed shape and
 * decodes its salt, IV, ciphertext and MAC into fixed-size arrays. validate_web3_keystore and
 * open_keystore both go through check_keystore, so no text is decrypted unless it passes that
 * check. File access goes through the storage helpers, and detail maps each of their results to
 * one SignerError.
 */
#include "signer/keyfile.h"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <utility>

#include "signer/keyfile_cipher.h"
#include "storage/private_files.h"

namespace orvex::signer {
namespace {

using records::FieldSpec;
using records::JsonReader;
using records::ReadResult;
using records::ReadStatus;
using records::RecordShape;

// ---- Record readers ----

enum KeystoreField : std::size_t { kVersion, kId, kCrypto };
// The position of each name must match its KeystoreField value, because read_record hands that
// index to the callback below.
constexpr std::array<FieldSpec, 3> kKeystoreFields = {{{"version"}, {"id"}, {"crypto"}}};
constexpr RecordShape kKeystoreShape{"Web3Keystore", kKeystoreFields};

enum CryptoField : std::size_t { kCipher, kCipherParams, kCiphertext, kKdf, kKdfParams, kMac };
constexpr std::array<FieldSpec, 6> kCryptoFields = {
    {{"cipher"}, {"cipherparams"}, {"ciphertext"}, {"kdf"}, {"kdfparams"}, {"mac"}}};
constexpr RecordShape kCryptoShape{"Crypto", kCryptoFields};

// One field only, so the callback below ignores the index it receives.
constexpr std::array<FieldSpec, 1> kCipherParamsFields = {{{"iv"}}};
constexpr RecordShape kCipherParamsShape{"CipherParams", kCipherParamsFields};

enum ScryptField : std::size_t { kDklen, kN, kP, kR, kSalt };
constexpr std::array<FieldSpec, 5> kScryptFields = {{{"dklen"}, {"n"}, {"p"}, {"r"}, {"salt"}}};
constexpr RecordShape kScryptShape{"ScryptParams", kScryptFields};

[[nodiscard]] ReadStatus read_cipher_params(JsonReader& reader, CipherParams& out) {
  return reader.read_record(kCipherParamsShape,
                            [&](std::size_t) -> ReadStatus { return reader.read_string_into(out.iv); });
}

[[nodiscard]] ReadStatus read_scrypt_params(JsonReader& reader, ScryptParams& out) {
  return reader.read_record(kScryptShape, [&](std::size_t field) -> ReadStatus {
    switch (field) {
      // records::store either passes on a read failure or stores the value read into the field.
      case kDklen: return records::store(reader.read_u32(), out.dklen);
      case kN: return records::store(reader.read_u32(), out.n);
      case kP: return records::store(reader.read_u32(), out.p);
      case kR: return records::store(reader.read_u32(), out.r);
      case kSalt: return reader.read_string_into(out.salt);
    }
    // Returns a reader error for an index that no case names, so the lambda returns on every path.
    return std::unexpected(reader.error("unreachable field"));
  });
}

[[nodiscard]] ReadStatus read_crypto(JsonReader& reader, Crypto& out) {
  return reader.read_record(kCryptoShape, [&](std::size_t field) -> ReadStatus {
    switch (field) {
      case kCipher: return reader.read_string_into(out.cipher);
      // Each nested record is read by its own reader directly into the member.
      case kCipherParams: return read_cipher_params(reader, out.cipherparams);
      case kCiphertext: return reader.read_string_into(out.ciphertext);
      case kKdf: return reader.read_string_into(out.kdf);
      case kKdfParams: return read_scrypt_params(reader, out.kdfparams);
      case kMac: return reader.read_string_into(out.mac);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
}

[[nodiscard]] ReadResult<Web3Keystore> read_keystore(JsonReader& reader) {
  // Filled in place by the callback, and returned only if the whole record reads.
  Web3Keystore keystore;
  auto status = reader.read_record(kKeystoreShape, [&](std::size_t field) -> ReadStatus {
    switch (field) {
      case kVersion: return records::store(reader.read_u8(), keystore.version);
      case kId: return reader.read_string_into(keystore.id);
      case kCrypto: return read_crypto(reader, keystore.crypto);
    }
    return std::unexpected(reader.error("unreachable field"));
  });
  // On any failure the partly filled keystore is dropped.
  if (!status) return std::unexpected(std::move(status.error()));
  return keystore;
}

// ---- The accepted shape ----

// The decoded values of an accepted key file.
struct CheckedKeystore {
  // Each array's size sets how many hex digits decode_hex_field accepts for that field: two per
  // byte.
  std::array<std::uint8_t, kSaltSize> salt{};
  Iv iv{};
  std::array<std::uint8_t, SecretKey::kSize> ciphertext{};
  Bytes32 mac{};
};

// Exactly 2 * out.size() hexadecimal digits. The length is checked here first because the
// shared decoder also skips a "0x" prefix, which a key file may not carry.
[[nodiscard]] bool decode_hex_field(std::string_view text, std::span<std::uint8_t> out) noexcept {
  // The && short-circuits, so a text of the wrong length, such as one with a 0x prefix, never
  // reaches the decoder.
  return text.size() == 2 * out.size() && hex_decode_exact(text, out);
}

// 8-4-4-4-12 hexadecimal digits of either case; version and variant are not examined.
[[nodiscard]] bool is_uuid_text(std::string_view id) noexcept {
  if (id.size() != 36) return false;
  // The dash positions follow from the group lengths: 8, then 8+1+4 = 13, 13+1+4 = 18 and 18+1+4 =
  // 23.
  constexpr std::array<std::size_t, 4> kDashes = {8, 13, 18, 23};
  for (const std::size_t dash : kDashes) {
    if (id[dash] != '-') return false;
  }
  std::array<std::uint8_t, 6> scratch;  // the largest group has 12 digits
  std::size_t start = 0;
  // Each end is the index just past a group. The groups have 8, 4, 4, 4 and 12 digits and decode
  // into the first 4, 2, 2, 2 and 6 scratch bytes, which are then thrown away.
  for (const std::size_t end : {8U, 13U, 18U, 23U, 36U}) {
    const std::size_t digits = end - start;
    if (!decode_hex_field(id.substr(start, digits), std::span(scratch).first(digits / 2))) {
      return false;
    }
    // Steps over the dash; after the last group, start becomes 37 and is not used.
    start = end + 1;
  }
  return true;
}

// validate_web3_keystore, keeping the decoded values for open_keystore.
[[nodiscard]] std::optional<CheckedKeystore> check_keystore(std::string_view text) {
  // The size is checked before parsing, so an oversized text is rejected without being read.
  if (text.size() > kMaxKeystoreBytes) return std::nullopt;
  const ReadResult<Web3Keystore> parsed = parse_web3_keystore_json(text);
  if (!parsed) return std::nullopt;
  const Web3Keystore& keystore = *parsed;
  const Crypto& crypto = keystore.crypto;
  const ScryptParams& kdf = crypto.kdfparams;

  CheckedKeystore checked;
  // The checks stop at the first failure. Each hex field is decoded into checked as it passes, and
  // a rejected file's partial values are discarded with checked.
  const bool accepted =
      is_uuid_text(keystore.id) && keystore.version == 3 && crypto.cipher == "aes-128-ctr" &&
      crypto.kdf == "scrypt" && kdf.dklen == kDerivedKeySize && kdf.n == kKeyFileScryptCost.n &&
      kdf.p == kKeyFileScryptCost.p && kdf.r == kKeyFileScryptCost.r &&
      decode_hex_field(kdf.salt, checked.salt) && decode_hex_field(crypto.cipherparams.iv, checked.iv) &&
      decode_hex_field(crypto.ciphertext, checked.ciphertext) && decode_hex_field(crypto.mac, checked.mac.bytes);
  if (!accepted) return std::nullopt;
  return checked;
}

[[nodiscard]] bool password_length_ok(std::string_view password) noexcept {
  // Both bounds are inclusive: 12 and 1024 bytes pass, while 11 and 1025 fail.
  return password.size() >= kMinPasswordBytes && password.size() <= kMaxPasswordBytes;
}

// Anything the file system can describe at the path itself, a dangling link included. A path
// whose metadata cannot be read at all is left to the create-new write, which refuses to
// replace anything.
[[nodiscard]] bool something_exists_at(const std::filesystem::path& path) noexcept {
  struct stat st {};
  // lstat does not follow a final link, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

records::ReadResult<Web3Keystore> parse_web3_keystore_json(std::string_view bytes) {
  return records::parse_whole<Web3Keystore>(bytes, read_keystore);
}

SignerResult<void> validate_web3_keystore(std::string_view text) {
  // The decoded values are dropped; only acceptance matters here.
  if (!check_keystore(text)) return std::unexpected(SignerError::kUnsupportedKeystore);
  return {};
}

SignerResult<std::string> read_keystore_file(const std::filesystem::path& path,
                                             bool require_private) {
  auto content = storage::read_private_file(path, require_private, kMaxKeystoreBytes);
  if (content) return std::move(*content);
  return std::unexpected(detail::keystore_read_error(content.error()));
}

SignerResult<std::string> read_private_keystore_file(const std::filesystem::path& path) {
  return read_keystore_file(path, true);
}

SignerResult<void> write_keystore_file(const std::filesystem::path& destination,
                                       std::string_view text) {
  // With replace false, an existing destination makes the write fail instead of being overwritten.
  const storage::AtomicWriteResult result =
      storage::write_private_file_atomic(destination, text, /*replace=*/false, /*make_private=*/true);
  if (result == storage::AtomicWriteResult::kWritten) return {};
  return std::unexpected(detail::keystore_write_error(result));
}

SignerResult<Address> create_keystore(const std::filesystem::path& destination,
                                      std::string_view password) {
  // Existence is checked before the password, so an occupied destination is reported even with a
  // bad password. If something appears between this check and the write, the write's no-replace
  // move refuses it.
  if (something_exists_at(destination)) return std::unexpected(SignerError::kDestinationExists);
  if (!password_length_ok(password)) return std::unexpected(SignerError::kPasswordLength);

  std::optional<CreatedKeyFile> created = create_key_file_text(password);
  if (!created) return std::unexpected(SignerError::kKeystoreCreationFailed);
  // The signer checks the scalar and derives the address; it wipes the key when it ends here.
  const std::optional<WalletSigner> signer = WalletSigner::from_secret_key(std::move(created->key));
  if (!signer) return std::unexpected(SignerError::kKeystoreCreationFailed);
  // The new text goes through the same check that open_keystore applies, so a file that could not
  // later be opened is never written.
  if (!validate_web3_keystore(created->text)) return std::unexpected(SignerError::kUnsupportedKeystore);
  if (auto written = write_keystore_file(destination, created->text); !written) {
    return std::unexpected(written.error());
  }
  // The address comes from the signer, not from the file text.
  return signer->address();
}

SignerResult<WalletSigner> open_keystore(std::string_view text, std::string_view password) {
  // The password length is checked before the text, so a bad password is reported ahead of a bad
  // file.
  if (!password_length_ok(password)) return std::unexpected(SignerError::kPasswordLength);
  const std::optional<CheckedKeystore> keystore = check_keystore(text);
  if (!keystore) return std::unexpected(SignerError::kUnsupportedKeystore);

  // After check_keystore the file's scrypt parameters equal kKeyFileScryptCost, so passing the
  // constant is the same as using the file's values.
  const std::optional<SecretBytes> plain =
      decrypt_key_file(password, keystore->salt, kKeyFileScryptCost, keystore->iv,
                       keystore->ciphertext, keystore->mac);
  if (!plain) return std::unexpected(SignerError::kInvalidKeystoreOrPassword);
  // SecretKey copies the 32 bytes into place; `plain` wipes its own copy when it ends.
  std::optional<WalletSigner> signer =
      WalletSigner::from_secret_key(SecretKey(plain->bytes().first<SecretKey::kSize>()));
  // An invalid scalar gives the same error as a wrong password, so a caller cannot tell the two
  // apart.
  if (!signer) return std::unexpected(SignerError::kInvalidKeystoreOrPassword);
  return std::move(*signer);
}

SignerResult<WalletSigner> open_wallet_signer(std::string_view text, std::string_view password) {
  return open_keystore(text, password);
}

namespace detail {

SignerError keystore_read_error(storage::PrivateReadError error) noexcept {
  switch (error) {
    // A missing file and one that cannot be opened give the same error.
    case storage::PrivateReadError::kNotFound:
    case storage::PrivateReadError::kOpenFailed: return SignerError::kCannotOpenRegularFile;
    case storage::PrivateReadError::kInspectFailed: return SignerError::kCannotInspectFile;
    case storage::PrivateReadError::kInvalid: return SignerError::kInvalidFileTypePermissionsOrSize;
    case storage::PrivateReadError::kTooLarge: return SignerError::kFileTooLarge;
    case storage::PrivateReadError::kReadFailed: return SignerError::kCannotReadFile;
  }
  // A value outside the enumeration falls back to the read-failure error.
  return SignerError::kCannotReadFile;
}

SignerError keystore_write_error(storage::AtomicWriteResult result) noexcept {
  switch (result) {
    // Both failures come before anything is moved, so the destination is untouched.
    case storage::AtomicWriteResult::kTempFileFailed:
    case storage::AtomicWriteResult::kProtectFailed:
      return SignerError::kCannotCreatePrivateTemporaryFile;
    case storage::AtomicWriteResult::kWriteFailed: return SignerError::kCannotWriteKeystore;
    case storage::AtomicWriteResult::kFlushFailed: return SignerError::kCannotSyncKeystore;
    case storage::AtomicWriteResult::kMoveFailed: return SignerError::kDestinationExistsOrCannotBeCreated;
    case storage::AtomicWriteResult::kFolderCheckFailed:
    case storage::AtomicWriteResult::kWritten: break;
  }
  // Also a value outside the enumeration: the one message after which no caller takes the
  // destination as absent.
  return SignerError::kDirectorySyncFailed;
}

}  // namespace detail

}  // namespace orvex::signer
