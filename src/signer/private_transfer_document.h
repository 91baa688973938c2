// The general private-transfer signer. Internal to the signer: the wallet core reaches private
// signing only through private_request.h, which applies this network's strict rules first and
// keeps only the request and its signature of the document made here.
#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "signer/error.h"
#include "signer/private_transfer.h"
#include "signer/wallet_signer.h"

namespace orvex::signer {

// A JSON object describing one signed private transfer. Members: "schema"
// ("pelmora.signed-transfer/v1"); "domain" {"name", "version", "chainId" (the caller's text),
// "verifyingContract"}; "groupId" (the caller's text); "intent" {"recipient", "amount"};
// "message" {"from", "to", "value", "gas", "nonce", "deadline", "data"}; "digest";
// "signature" ("0x" and 130 lowercase digits, v 27 or 28); "execute" {"to", "value",
// "calldata"}. Every member is a string or an object; addresses are "0x" and 40 lowercase
// digits. It is neither stored nor sent.
using SignedTransferDocument = nlohmann::json;

// Takes a group id text as the caller wrote it, a chain id and a forwarder; returns the
// forwarder's typed-data domain: name "PelmoraPente:" + group id text, version "1".
ForwardDomain forward_domain(std::string_view group_id_text, const U256& chain_id,
                             const Address& forwarder);

// Takes the current Unix second and a window in seconds; returns the latest deadline the window
// allows: now + window, or the largest 64-bit value where that sum would not fit.
std::uint64_t latest_deadline(std::uint64_t now, std::uint64_t window_seconds) noexcept;

// Takes the unlocked key, a group, a transfer and the current Unix second. Checks the transfer
// against the group, signs the forward request's digest and returns the document. Nothing is
// signed before every check has passed.
// Errors, in this order: chain id: kInvalidDecimalInteger, kIntegerOutOfRange, kZeroChainId;
// group id: kInvalidGroupId (not 32 bytes of hexadecimal), kNoncanonicalGroupId (not "0x" and
// lowercase digits); forwarder, then token: kInvalidAddress, kZeroAddressForbidden;
// kTokenEqualsForwarder; recipients: kInvalidRecipientsList (empty, above 1024 entries, an
// entry equal to the forwarder or to an earlier entry) or an entry's kInvalidAddress /
// kZeroAddressForbidden, in list order; recipient: kInvalidAddress, kZeroAddressForbidden,
// kRecipientNotAllowed; amount: the errors of parse_decimal_u256, kAmountNotPositive; nonce:
// the errors of parse_decimal_u256; gas: the errors of parse_decimal_u256, kGasOutOfRange
// (outside 21000..5000000); deadline: the errors of parse_decimal_u256, kDeadlineOutsideHour
// (not after now, after now + 3600, or 2^48 or more); kSigningFailed when the key cannot sign
// (wiped, or a signature no 65-byte form can carry). The request's from is the key's address.
[[nodiscard]]
SignerResult<SignedTransferDocument> sign_private_transfer(const WalletSigner& signer,
                                                           const PrivateProfile& profile,
                                                           const PrivateIntent& intent,
                                                           std::uint64_t now);

}  // namespace orvex::signer
