// The signer's failures. Each has one fixed lower-case text: the wallet core shows some of them
// and passes others on unchanged as error codes, so a text, once written here, never changes.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string_view>

namespace orvex::signer {

enum class [[nodiscard]] SignerError : std::uint8_t {
  kInvalidAddress,         // "invalid address"
  kZeroAddressForbidden,   // "zero address forbidden"
  kNoncanonicalAddress,    // "noncanonical address"
  kInvalidDecimalInteger,  // "invalid decimal integer"
  kIntegerOutOfRange,      // "integer out of range"
  kInvalidGroup,           // "invalid group"
  kNoncanonicalGroup,      // "noncanonical group"
  kInvalidTimestamp,       // "invalid timestamp"
  // Log-in message signing.
  kInvalidSiweChallenge,  // "invalid SIWE challenge"
  kSiweSigningFailed,     // "SIWE signing failed"
  // Product-token approval signing.
  kInvalidVSigningContext,   // "invalid V signing context"
  kInvalidVCoin,             // "invalid V coin"
  kVInputNotOwnedBySender,   // "V input does not belong to sender"
  kVInputOverflow,           // "V input overflow"
  kInsufficientV,            // "insufficient V"
  kUnexpectedVOutputsOrFee,  // "unexpected V outputs or fee"
  kVDigestMismatch,          // "V digest mismatch"
  kVSignerMismatch,          // "V signer mismatch"
  kVSigningFailed,           // "V signing failed"
  // Native transfer signing and its payload check.
  kNativeNonceOverflow,    // "native nonce overflow"
  kZeroAmount,             // "zero amount"
  kNativeSigningFailed,    // "native signing failed"
  kInvalidNativePayload,   // "invalid native payload"
  kNativePayloadMismatch,  // "native payload mismatch"
  kInvalidSignature,       // "invalid signature"
  // General private transfer signing.
  kZeroChainId,                // "zero chainId"
  kInvalidGroupId,             // "invalid groupId"
  kNoncanonicalGroupId,        // "groupId must be canonical lowercase bytes32 hex"
  kTokenEqualsForwarder,       // "token and forwarder must differ"
  kInvalidRecipientsList,      // "invalid recipients list"
  kRecipientNotAllowed,        // "recipient not allowed"
  kAmountNotPositive,          // "amount must be positive"
  kGasOutOfRange,              // "gas outside 21000..5000000"
  kDeadlineOutsideHour,        // "deadline must be within the next hour"
  kSigningFailed,              // "signing failed"
  // Private request signing and its payload check.
  kInvalidPrivateNetworkGas,   // "invalid private network/gas"
  kInvalidPrivateProfile,      // "invalid private profile"
  kInvalidPrivateIntent,       // "invalid private intent"
  kInvalidPrivateDeadline,     // "invalid private deadline"
  kPrivateSigningFailed,       // "private signing failed"
  kPrivatePayloadMismatch,     // "private payload mismatch"
  kInvalidPrivateSignature,    // "invalid private signature"
  // The key file.
  kDestinationExists,                   // "destination exists"
  kPasswordLength,                      // "password must contain 12..1024 bytes"
  kCannotCreatePrivateTemporaryFile,    // "cannot create private temporary file"
  kCannotWriteKeystore,                 // "cannot write keystore"
  kCannotSyncKeystore,                  // "cannot sync keystore"
  kDestinationExistsOrCannotBeCreated,  // "destination exists or cannot be created"
  kDirectorySyncFailed,                 // "directory sync failed; destination may exist"
  kKeystoreCreationFailed,              // "keystore creation failed"
  kUnsupportedKeystore,                 // "invalid or unsupported Web3 v3 keystore"
  kInvalidKeystoreOrPassword,           // "invalid keystore or password"
  kCannotOpenRegularFile,               // "cannot open regular file"
  kCannotInspectFile,                   // "cannot inspect file"
  kInvalidFileTypePermissionsOrSize,    // "invalid file type, permissions or size"
  kFileTooLarge,                        // "file too large"
  kCannotReadFile,                      // "cannot read file"
};

template <class T>
using SignerResult = std::expected<T, SignerError>;

// The fixed text of `error` (static storage; never empty).
std::string_view signer_error_text(SignerError error) noexcept;

// Writes the text; lets tests and diagnostics print an error.
std::ostream& operator<<(std::ostream& out, SignerError error);

}  // namespace orvex::signer
