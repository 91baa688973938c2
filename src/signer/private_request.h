// Private transfers as the wallet core reaches them: signing a transfer into the PrivateRequest
// of a private submission, and checking a stored one when the journal is loaded.
//
// Both run check_private_intent first: this network's strict rules (its chain id text, gas
// "500000", every address and the group id in canonical lowercase text, the recipient in the
// group's list). Signing also insists on a deadline within the next 600 seconds; the check at
// load does not look at the clock, so a stored request stays valid after its deadline.
//
// All functions are pure and safe from any thread. The first failing check decides the error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/submission.h"
#include "signer/error.h"
#include "signer/private_transfer.h"
#include "signer/wallet_signer.h"

namespace orvex::signer {

// The gas every private request carries; its decimal text is the only gas text accepted.
inline constexpr std::uint64_t kPrivateGas = 500000;
// Most recipients a group's list may hold.
inline constexpr std::size_t kMaxPrivateRecipients = 1000;
// How far ahead of now a request's deadline may lie when it is signed.
inline constexpr std::uint64_t kPrivateDeadlineWindowSeconds = 600;

// Takes a group and a transfer; succeeds when they pass this network's rules.
// Errors, in this order: kInvalidPrivateNetworkGas (chain id text not exactly "263031" or gas
// text not exactly "500000"); the errors of parse_lowercase_group_id; those of
// parse_lowercase_address for the forwarder, the token, then the recipient;
// kInvalidPrivateProfile (forwarder equal to token, recipient text not in the list, list above
// 1000 entries); amount: the errors of parse_intent_decimal, kInvalidPrivateIntent for zero;
// deadline: the errors of parse_intent_decimal, kInvalidPrivateIntent for 2^48 or more; nonce:
// the errors of parse_intent_decimal.
[[nodiscard]]
SignerResult<void> check_private_intent(const PrivateProfile& profile, const PrivateIntent& intent);

// Takes a recipients list and a text; returns true when an entry equals the text byte for byte
// (no case folding).
[[nodiscard]]
bool find_allowed_recipient(std::span<const std::string> recipients, std::string_view text);

// Takes the unlocked key, a group, a transfer and the current Unix second; returns the signed
// request: from (the key's address), to (the token), value "0", gas, nonce and deadline (the
// transfer's texts), data ("0x" and the 136 lowercase digits of the token call) and signature
// ("0x" and 130 lowercase digits, v 27 or 28).
// Errors, in this order: those of check_private_intent; kInvalidPrivateDeadline (deadline not
// after now or after now + 600); those of the general signer, which after the checks above can
// only be kInvalidAddress / kZeroAddressForbidden (another entry of the list),
// kInvalidRecipientsList (e.g. the recipient is the forwarder) and kSigningFailed;
// kPrivateSigningFailed when the signed document does not read as a request.
[[nodiscard]]
SignerResult<records::PrivateRequest> sign_private_request(const WalletSigner& signer,
                                                           const PrivateProfile& profile,
                                                           const PrivateIntent& intent,
                                                           std::uint64_t now);

// Takes a stored request, the group and transfer it was made for, and the journal owner's
// address text. Succeeds when the request is exactly what sign_private_request writes for them
// (signature text aside: either prefix case, either digit case and v written as 0/1, 27/28 or
// from 35 up are read) and its signature, with s in the lower half, recovers to the owner.
// Changes nothing.
// Errors, in this order: those of check_private_intent; kPrivatePayloadMismatch (a field other
// than expected, or a signature text not 132 bytes long); for the owner's address and the
// token those of parse_lowercase_address; kInvalidSignature (signature text not 65 bytes of
// hexadecimal, a v it cannot read, or no key recovers); kInvalidPrivateSignature (s in the
// upper half, or another key signed).
[[nodiscard]]
SignerResult<void> verify_private_payload(const records::PrivateRequest& stored,
                                          const PrivateProfile& profile,
                                          const PrivateIntent& intent,
                                          std::string_view wallet_address);

}  // namespace orvex::signer
