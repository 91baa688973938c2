/*
 * Checks a private transfer against this network's strict rules, signs it through the general
 * private-transfer signer, and verifies a stored request against the group and transfer it was
 * made for. check_private_intent is the shared gate for both paths. Signing adds a clock-bounded
 * deadline check, calls sign_private_transfer, then lifts the message object out of the signed
 * document and attaches the document's signature to it. Verification first compares every stored
 * text with what signing would write, then rebuilds the forward request and its domain from the
 * parsed inputs and recovers the signer's key from the 65-byte signature to compare its address
 * with the owner's. No state is shared; each function re-parses the texts it needs.
 */
#include "signer/private_request.h"

#include <algorithm>
#include <array>

#include "signer/bytes.h"
#include "signer/canonical.h"
#include "signer/chain.h"
#include "signer/ecdsa.h"
#include "signer/private_transfer_document.h"

namespace orvex::signer {
namespace {

// verify_private_payload checks this length before decoding, so a signature of the wrong length is
// reported as a payload mismatch rather than as a signature error.
constexpr std::size_t kSignatureTextLength = 132;  // "0x" and 65 bytes

// The recovery parity a stored v stands for: 0/1 as written by some tools, 27/28 as the
// signer writes it, or a chain-bound v from 35 up.
[[nodiscard]] std::optional<std::uint8_t> parity_of_v(std::uint8_t v) {
  if (v == 0 || v == 27) return 0;
  if (v == 1 || v == 28) return 1;
  // For v from 35 up the parity is the remainder of v - 35, so 35 and 37 give 0 and 36 and 38 give
  // 1; the chain id folded into such a v is never compared, and a one-byte v ends this range at
  // 255.
  if (v >= 35) return static_cast<std::uint8_t>((v - 35) % 2);
  // Every other value (2 to 26, 29 to 34) has no parity, and the caller reports it as
  // kInvalidSignature.
  return std::nullopt;
}

}  // namespace

SignerResult<void> check_private_intent(const PrivateProfile& profile, const PrivateIntent& intent) {
  // This is a plain text comparison, so "0263031" or "0500000" fails even though it names the same
  // number. It runs before any parse, so a wrong network hides every later error.
  if (profile.chain_id != kOrvexChainIdText || intent.gas != std::to_string(kPrivateGas)) {
    return std::unexpected(SignerError::kInvalidPrivateNetworkGas);
  }
  // Only the group id's validity matters here; the parsed value is dropped.
  if (auto group = parse_lowercase_group_id(profile.group_id); !group) {
    return std::unexpected(group.error());
  }
  const auto forwarder = parse_lowercase_address(profile.forwarder);
  if (!forwarder) return std::unexpected(forwarder.error());
  const auto token = parse_lowercase_address(profile.token);
  if (!token) return std::unexpected(token.error());
  if (auto recipient = parse_lowercase_address(intent.recipient); !recipient) {
    return std::unexpected(recipient.error());
  }
  // All three conditions share one error: forwarder and token equal as parsed addresses, the
  // recipient's exact text absent from the list, or more than kMaxPrivateRecipients entries (1000
  // passes, 1001 fails).
  if (*forwarder == *token || !find_allowed_recipient(profile.recipients, intent.recipient) ||
      profile.recipients.size() > kMaxPrivateRecipients) {
    return std::unexpected(SignerError::kInvalidPrivateProfile);
  }

  const auto amount = parse_intent_decimal(intent.amount);
  if (!amount) return std::unexpected(amount.error());
  if (amount->is_zero()) return std::unexpected(SignerError::kInvalidPrivateIntent);
  const auto deadline = parse_intent_decimal(intent.deadline);
  if (!deadline) return std::unexpected(deadline.error());
  // This bound keeps the deadline within 64 bits, which lets verify_private_payload dereference
  // to_u64 without a further check.
  if (*deadline >= U256::from_u64(kForwardDeadlineLimit)) {
    return std::unexpected(SignerError::kInvalidPrivateIntent);
  }
  // The nonce is only required to parse; its value has no range here.
  if (auto nonce = parse_intent_decimal(intent.nonce); !nonce) return std::unexpected(nonce.error());
  return {};
}

// A linear scan with byte-for-byte equality, so an empty list always returns false.
bool find_allowed_recipient(std::span<const std::string> recipients, std::string_view text) {
  return std::ranges::any_of(recipients, [&](const std::string& entry) { return entry == text; });
}

SignerResult<records::PrivateRequest> sign_private_request(const WalletSigner& signer,
                                                           const PrivateProfile& profile,
                                                           const PrivateIntent& intent,
                                                           std::uint64_t now) {
  if (auto checked = check_private_intent(profile, intent); !checked) {
    return std::unexpected(checked.error());
  }
  // check_private_intent returns no values, so the deadline is parsed again here.
  const auto deadline = parse_intent_decimal(intent.deadline);
  if (!deadline) return std::unexpected(deadline.error());
  const U256 latest = U256::from_u64(latest_deadline(now, kPrivateDeadlineWindowSeconds));
  // A deadline must lie after now and no later than latest. With now = 1000, the deadlines 1001 to
  // 1600 pass, while 1000 and 1601 fail.
  if (*deadline <= U256::from_u64(now) || *deadline > latest) {
    return std::unexpected(SignerError::kInvalidPrivateDeadline);
  }

  // The general signer can still refuse inputs the strict rules let through, such as a recipient
  // equal to the forwarder or a malformed entry elsewhere in the list.
  auto document = sign_private_transfer(signer, profile, intent, now);
  if (!document) return std::unexpected(document.error());
  // The request is the signed message with its signature; the rest of the document stays here.
  auto found = document->find("message");
  if (found == document->end() || !found->is_object()) {
    return std::unexpected(SignerError::kPrivateSigningFailed);
  }
  // Moving the message out leaves the document's own "signature" entry in place, so it can still
  // be copied in on the next line.
  nlohmann::json message = std::move(*found);
  message["signature"] = (*document)["signature"];
  auto request = records::read_private_request(message);
  if (!request) return std::unexpected(SignerError::kPrivateSigningFailed);
  return std::move(*request);
}

SignerResult<void> verify_private_payload(const records::PrivateRequest& stored,
                                          const PrivateProfile& profile,
                                          const PrivateIntent& intent,
                                          std::string_view wallet_address) {
  // The same strict gate runs first, so a changed chain id reports the network error before any
  // field comparison.
  if (auto checked = check_private_intent(profile, intent); !checked) {
    return std::unexpected(checked.error());
  }
  const auto recipient = parse_lowercase_address(intent.recipient);
  if (!recipient) return std::unexpected(recipient.error());
  const auto amount = parse_intent_decimal(intent.amount);
  if (!amount) return std::unexpected(amount.error());
  // The expected call data is rebuilt from the intent, so another recipient or amount shows up as
  // a data mismatch.
  const auto data = encode_erc20_transfer(*recipient, *amount);

  // Every text must be the one the signer writes, byte for byte.
  if (stored.from != wallet_address || stored.to != profile.token ||
      stored.value != U256().to_decimal() || stored.gas != intent.gas ||
      stored.nonce != intent.nonce || stored.deadline != intent.deadline ||
      stored.data != hex_prefixed(data) || stored.signature.size() != kSignatureTextLength) {
    // Fields are compared as texts: an upper-case from, a value of "00" or a 131-character
    // signature all end here.
    return std::unexpected(SignerError::kPrivatePayloadMismatch);
  }

  // Parsing comes after the text comparison, so an upper-case owner whose from matches it passes
  // the comparison and fails here as noncanonical.
  const auto owner = parse_lowercase_address(wallet_address);
  if (!owner) return std::unexpected(owner.error());
  const auto token = parse_lowercase_address(profile.token);
  if (!token) return std::unexpected(token.error());
  const auto nonce = parse_intent_decimal(intent.nonce);
  if (!nonce) return std::unexpected(nonce.error());
  const auto deadline = parse_intent_decimal(intent.deadline);
  if (!deadline) return std::unexpected(deadline.error());
  const auto forwarder = parse_lowercase_address(profile.forwarder);
  if (!forwarder) return std::unexpected(forwarder.error());

  ForwardRequest request;
  request.from = *owner;
  request.to = *token;
  request.gas = U256::from_u64(kPrivateGas);
  request.nonce = *nonce;
  request.deadline = *deadline->to_u64();  // below 2^48 by check_private_intent
  request.data.assign(data.begin(), data.end());
  // The group id and forwarder enter only the signing domain, so changing either alters the hash.
  // The recovered address then differs, and the result is kInvalidPrivateSignature rather than a
  // mismatch.
  const ForwardDomain domain =
      forward_domain(profile.group_id, U256::from_u64(kOrvexChainId), *forwarder);

  std::array<std::uint8_t, 65> signature;
  // The text is already 132 bytes long; 130 digits with "00" appended and no prefix still fail to
  // decode here.
  if (!hex_decode_exact(stored.signature, signature)) {
    return std::unexpected(SignerError::kInvalidSignature);
  }
  const auto parity = parity_of_v(signature[64]);
  if (!parity) return std::unexpected(SignerError::kInvalidSignature);
  Bytes32 r;
  Bytes32 s;
  // Bytes 0 to 31 are r, bytes 32 to 63 are s, and byte 64 is v.
  std::copy(signature.begin(), signature.begin() + 32, r.bytes.begin());
  std::copy(signature.begin() + 32, signature.begin() + 64, s.bytes.begin());
  // The upper-half twin of a signature is a second valid spelling that honest signing never
  // writes; a stored request carrying one was not written by this signer.
  if (is_high_s(s)) return std::unexpected(SignerError::kInvalidPrivateSignature);

  // A failed recovery, such as one with r of zero, gives kInvalidSignature; a key that recovers
  // but belongs to someone else gives kInvalidPrivateSignature below.
  const auto public_key = recover_public_key(hash_forward_request(request, domain), r, s, *parity);
  if (!public_key) return std::unexpected(SignerError::kInvalidSignature);
  if (address_of_public_key(*public_key) != *owner) {
    return std::unexpected(SignerError::kInvalidPrivateSignature);
  }
  return {};
}

}  // namespace orvex::signer
