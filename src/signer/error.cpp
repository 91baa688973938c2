/*
 * Maps each SignerError to its fixed lower-case text, and lets a stream print an error as that
 * text. signer_error_text returns views of string literals, which have static storage, so a
 * returned view stays valid for the whole program and may be kept or passed on. operator<< only
 * forwards to it, so a printed error and a returned text always read the same.
 */
#include "signer/error.h"

#include <ostream>

namespace orvex::signer {

// The one place where the texts are written. No default branch: a new error without a text
// fails to compile under -Wswitch.
std::string_view signer_error_text(SignerError error) noexcept {
  switch (error) {
    // Each text must stay equal to the comment beside its value in error.h, because the wallet
    // core passes some of these texts on as codes.
    case SignerError::kInvalidAddress: return "invalid address";
    case SignerError::kZeroAddressForbidden: return "zero address forbidden";
    case SignerError::kNoncanonicalAddress: return "noncanonical address";
    case SignerError::kInvalidDecimalInteger: return "invalid decimal integer";
    case SignerError::kIntegerOutOfRange: return "integer out of range";
    case SignerError::kInvalidGroup: return "invalid group";
    case SignerError::kNoncanonicalGroup: return "noncanonical group";
    case SignerError::kInvalidTimestamp: return "invalid timestamp";
    case SignerError::kInvalidSiweChallenge: return "invalid SIWE challenge";
    case SignerError::kSiweSigningFailed: return "SIWE signing failed";
    case SignerError::kInvalidVSigningContext: return "invalid V signing context";
    case SignerError::kInvalidVCoin: return "invalid V coin";
    case SignerError::kVInputNotOwnedBySender: return "V input does not belong to sender";
    case SignerError::kVInputOverflow: return "V input overflow";
    case SignerError::kInsufficientV: return "insufficient V";
    case SignerError::kUnexpectedVOutputsOrFee: return "unexpected V outputs or fee";
    case SignerError::kVDigestMismatch: return "V digest mismatch";
    case SignerError::kVSignerMismatch: return "V signer mismatch";
    case SignerError::kVSigningFailed: return "V signing failed";
    case SignerError::kNativeNonceOverflow: return "native nonce overflow";
    case SignerError::kZeroAmount: return "zero amount";
    case SignerError::kNativeSigningFailed: return "native signing failed";
    case SignerError::kInvalidNativePayload: return "invalid native payload";
    case SignerError::kNativePayloadMismatch: return "native payload mismatch";
    case SignerError::kInvalidSignature: return "invalid signature";
    case SignerError::kZeroChainId: return "zero chainId";
    case SignerError::kInvalidGroupId: return "invalid groupId";
    case SignerError::kNoncanonicalGroupId: return "groupId must be canonical lowercase bytes32 hex";
    case SignerError::kTokenEqualsForwarder: return "token and forwarder must differ";
    case SignerError::kInvalidRecipientsList: return "invalid recipients list";
    case SignerError::kRecipientNotAllowed: return "recipient not allowed";
    case SignerError::kAmountNotPositive: return "amount must be positive";
    // The gas bounds are written into the text itself, so the text and the bounds the check uses
    // must be kept in step.
    case SignerError::kGasOutOfRange: return "gas outside 21000..5000000";
    case SignerError::kDeadlineOutsideHour: return "deadline must be within the next hour";
    case SignerError::kSigningFailed: return "signing failed";
    case SignerError::kInvalidPrivateNetworkGas: return "invalid private network/gas";
    case SignerError::kInvalidPrivateProfile: return "invalid private profile";
    case SignerError::kInvalidPrivateIntent: return "invalid private intent";
    case SignerError::kInvalidPrivateDeadline: return "invalid private deadline";
    case SignerError::kPrivateSigningFailed: return "private signing failed";
    case SignerError::kPrivatePayloadMismatch: return "private payload mismatch";
    case SignerError::kInvalidPrivateSignature: return "invalid private signature";
    case SignerError::kDestinationExists: return "destination exists";
    // States the inclusive bounds kMinPasswordBytes and kMaxPasswordBytes from keyfile.h, which
    // password_length_ok checks. create_keystore and open_keystore return this error before they
    // touch any key file.
    case SignerError::kPasswordLength: return "password must contain 12..1024 bytes";
    // keystore_write_error gives this for both a failed temporary file and a failed protection
    // step, so the text cannot tell the two apart.
    case SignerError::kCannotCreatePrivateTemporaryFile: return "cannot create private temporary file";
    case SignerError::kCannotWriteKeystore: return "cannot write keystore";
    case SignerError::kCannotSyncKeystore: return "cannot sync keystore";
    // The result of a failed move, which includes something appearing at the destination after
    // create_keystore's own existence check.
    case SignerError::kDestinationExistsOrCannotBeCreated: return "destination exists or cannot be created";
    // The only key-file text that admits the destination may exist. keystore_write_error also
    // returns it for kWritten and for out-of-range results, so no caller takes an uncertain write
    // for an absent file.
    case SignerError::kDirectorySyncFailed: return "directory sync failed; destination may exist";
    case SignerError::kKeystoreCreationFailed: return "keystore creation failed";
    case SignerError::kUnsupportedKeystore: return "invalid or unsupported Web3 v3 keystore";
    // open_keystore returns this both for a failed decryption and for decrypted bytes that no
    // WalletSigner accepts, so the text never says which step failed.
    case SignerError::kInvalidKeystoreOrPassword: return "invalid keystore or password";
    case SignerError::kCannotOpenRegularFile: return "cannot open regular file";
    case SignerError::kCannotInspectFile: return "cannot inspect file";
    case SignerError::kInvalidFileTypePermissionsOrSize: return "invalid file type, permissions or size";
    case SignerError::kFileTooLarge: return "file too large";
    case SignerError::kCannotReadFile: return "cannot read file";
  }
  // Only a value cast from outside the enumeration reaches this.
  return "unknown signer error";
}

// Writes only the text, never the enumerator's name or number; a value outside the enumeration
// prints as "unknown signer error".
std::ostream& operator<<(std::ostream& out, SignerError error) {
  return out << signer_error_text(error);
}

}  // namespace orvex::signer
