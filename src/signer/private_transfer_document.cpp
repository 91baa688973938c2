/*
 * Checks a private transfer's texts against its settlement group and signs the forward request
 * only once every check has passed, then builds the JSON document that describes it.
 * check_transfer reads the fields in a fixed order, stops at the first error and returns the
 * parsed values in a CheckedTransfer. sign_private_transfer then encodes the token call as the
 * request's data, derives the domain with forward_domain, hashes with hash_forward_request, signs
 * the digest, and packs r, s and v into 65 bytes used by both the document and the execute
 * calldata. The document keeps the caller's texts for chain id, group id, amount, gas, nonce and
 * deadline, but writes every address through address_text.
 */
#include "signer/private_transfer_document.h"

#include <array>
#include <limits>
#include <set>
#include <string>

#include "signer/bytes.h"
#include "signer/canonical.h"
#include "signer/ecdsa.h"

namespace orvex::signer {
namespace {

constexpr std::string_view kDocumentSchema = "pelmora.signed-transfer/v1";
constexpr std::string_view kDomainVersion = "1";
constexpr std::size_t kMaxRecipients = 1024;
constexpr std::uint64_t kMinGas = 21000;
constexpr std::uint64_t kMaxGas = 5000000;
// This window feeds latest_deadline to set the upper bound on a request's deadline.
constexpr std::uint64_t kDeadlineWindowSeconds = 3600;
// Added to the signature's parity to form the final byte; the header states the result is 27 or
// 28.
constexpr std::uint8_t kSignatureVBase = 27;

using AddressBytes = decltype(Address{}.bytes);

// The group id must be one 32-byte value in exactly one spelling, because its text (not its
// value) goes into the signed domain name.
[[nodiscard]] SignerResult<void> check_group_id(std::string_view text) {
  // Decoding must yield exactly 32 bytes: a 63-digit text fails here with kInvalidGroupId.
  Bytes32 group;
  if (!hex_decode_exact(text, group.bytes)) return std::unexpected(SignerError::kInvalidGroupId);
  // Re-rendering the decoded value and comparing texts rejects other spellings of the same value.
  // Per the tests, upper-case digits or a missing "0x" decode but fail here with
  // kNoncanonicalGroupId.
  if (group_id_text(group) != text) return std::unexpected(SignerError::kNoncanonicalGroupId);
  return {};
}

// The recipients list: bounded, readable, without the forwarder (a transfer to it would hand
// the tokens to the contract that executes requests) and without an address given twice.
[[nodiscard]]
SignerResult<std::set<AddressBytes>> read_recipients(const std::vector<std::string>& list,
                                                     const Address& forwarder) {
  if (list.empty() || list.size() > kMaxRecipients) {
    return std::unexpected(SignerError::kInvalidRecipientsList);
  }
  // The set is keyed on raw address bytes, so two case spellings of one address count as a
  // duplicate.
  std::set<AddressBytes> allowed;
  for (const std::string& entry : list) {
    const auto address = parse_address(entry);
    if (!address) return std::unexpected(address.error());
    // insert reports false for an address already present. The token is not excluded, so it may be
    // listed.
    if (*address == forwarder || !allowed.insert(address->bytes).second) {
      return std::unexpected(SignerError::kInvalidRecipientsList);
    }
  }
  return allowed;
}

// Everything the document is made from, read and checked.
struct CheckedTransfer {
  U256 chain_id;
  Address forwarder;
  Address token;
  Address recipient;
  U256 amount;
  U256 nonce;
  U256 gas;
  std::uint64_t deadline = 0;
};

[[nodiscard]]
SignerResult<CheckedTransfer> check_transfer(const PrivateProfile& profile,
                                             const PrivateIntent& intent, std::uint64_t now) {
  CheckedTransfer checked;
  // The checks run in the order the header documents, and the first failure is returned; a zero
  // chain id wins over a bad group id.
  const auto chain_id = parse_decimal_u256(profile.chain_id);
  if (!chain_id) return std::unexpected(chain_id.error());
  if (chain_id->is_zero()) return std::unexpected(SignerError::kZeroChainId);
  checked.chain_id = *chain_id;

  // The group id is only validated here; its caller-written text is reused later for the domain
  // name and the document.
  if (auto group = check_group_id(profile.group_id); !group) return std::unexpected(group.error());

  const auto forwarder = parse_address(profile.forwarder);
  if (!forwarder) return std::unexpected(forwarder.error());
  const auto token = parse_address(profile.token);
  if (!token) return std::unexpected(token.error());
  // Comparison is on parsed addresses, so an upper-case token equal to the forwarder is still
  // refused.
  if (*forwarder == *token) return std::unexpected(SignerError::kTokenEqualsForwarder);
  checked.forwarder = *forwarder;
  checked.token = *token;

  // The whole list is validated before the intent's recipient is read, so a bad entry fails even
  // when the recipient is fine.
  const auto allowed = read_recipients(profile.recipients, *forwarder);
  if (!allowed) return std::unexpected(allowed.error());
  const auto recipient = parse_address(intent.recipient);
  if (!recipient) return std::unexpected(recipient.error());
  // Membership is tested on bytes, so the recipient's letter case does not matter.
  if (!allowed->contains(recipient->bytes)) return std::unexpected(SignerError::kRecipientNotAllowed);
  checked.recipient = *recipient;

  const auto amount = parse_decimal_u256(intent.amount);
  if (!amount) return std::unexpected(amount.error());
  if (amount->is_zero()) return std::unexpected(SignerError::kAmountNotPositive);
  checked.amount = *amount;

  const auto nonce = parse_decimal_u256(intent.nonce);
  if (!nonce) return std::unexpected(nonce.error());
  // Any 256-bit nonce is accepted, zero included.
  checked.nonce = *nonce;

  const auto gas = parse_decimal_u256(intent.gas);
  if (!gas) return std::unexpected(gas.error());
  // The comparison is made on the 256-bit value, so a gas text like 2^64 yields kGasOutOfRange
  // rather than a parse error.
  if (*gas < U256::from_u64(kMinGas) || *gas > U256::from_u64(kMaxGas)) {
    return std::unexpected(SignerError::kGasOutOfRange);
  }
  checked.gas = *gas;

  const auto deadline = parse_decimal_u256(intent.deadline);
  if (!deadline) return std::unexpected(deadline.error());
  // latest_deadline saturates, so a `now` near the 64-bit maximum cannot wrap below `now`.
  const U256 latest = U256::from_u64(latest_deadline(now, kDeadlineWindowSeconds));
  // The deadline must be strictly after now, at most now + 3600, and below 2^48. With now =
  // 1,700,000,000, the value 1,700,003,600 passes, while 1,700,003,601 and 1,700,000,000 fail.
  // With now = 2^48 − 1, the deadline 2^48 lies within the hour but fails the third test.
  if (*deadline <= U256::from_u64(now) || *deadline > latest ||
      *deadline >= U256::from_u64(kForwardDeadlineLimit)) {
    return std::unexpected(SignerError::kDeadlineOutsideHour);
  }
  checked.deadline = *deadline->to_u64();  // below 2^48
  return checked;
}

}  // namespace

std::uint64_t latest_deadline(std::uint64_t now, std::uint64_t window_seconds) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Comparing against kMax − window before adding avoids wraparound. With window 600, now = kMax −
  // 600 gives exactly kMax, and kMax − 599 saturates to kMax.
  return now > kMax - window_seconds ? kMax : now + window_seconds;
}

ForwardDomain forward_domain(std::string_view group_id_text, const U256& chain_id,
                             const Address& forwarder) {
  ForwardDomain domain;
  // The text is used as written; check_transfer has already made sure it is the one canonical
  // spelling.
  domain.name = std::string(kForwardDomainPrefix) + std::string(group_id_text);
  domain.version = std::string(kDomainVersion);
  domain.chain_id = chain_id;
  domain.verifying_contract = forwarder;
  return domain;
}

SignerResult<SignedTransferDocument> sign_private_transfer(const WalletSigner& signer,
                                                           const PrivateProfile& profile,
                                                           const PrivateIntent& intent,
                                                           std::uint64_t now) {
  const auto checked = check_transfer(profile, intent, now);
  if (!checked) return std::unexpected(checked.error());

  const auto data = encode_erc20_transfer(checked->recipient, checked->amount);
  ForwardRequest request;
  // value is left as a default U256, the same value the document writes as `zero`.
  request.from = signer.address();
  request.to = checked->token;
  request.gas = checked->gas;
  request.nonce = checked->nonce;
  request.deadline = checked->deadline;
  request.data.assign(data.begin(), data.end());
  // The profile's group id text is passed as is, not re-rendered from its value.
  const ForwardDomain domain = forward_domain(profile.group_id, checked->chain_id, checked->forwarder);
  const Bytes32 digest = hash_forward_request(request, domain);

  const auto signature = signer.sign_digest(digest);
  // Every signing failure is reported as kSigningFailed, and the signer's own reason is not passed
  // on.
  if (!signature) return std::unexpected(SignerError::kSigningFailed);
  // The layout is r in bytes 0–31, s in bytes 32–63, and v in byte 64.
  std::array<std::uint8_t, 65> signature_bytes;
  std::ranges::copy(signature->r.bytes, signature_bytes.begin());
  std::ranges::copy(signature->s.bytes, signature_bytes.begin() + 32);
  signature_bytes[64] = static_cast<std::uint8_t>(kSignatureVBase + signature->parity);

  // The execute argument repeats the signed request's fields except the nonce and adds the
  // signature.
  ForwarderExecuteTuple call;
  call.from = request.from;
  call.to = request.to;
  call.value = request.value;
  call.gas = request.gas;
  call.deadline = request.deadline;
  call.data = request.data;
  call.signature.assign(signature_bytes.begin(), signature_bytes.end());

  const std::string zero = U256().to_decimal();
  SignedTransferDocument document = SignedTransferDocument::object();
  document["schema"] = kDocumentSchema;
  // chainId keeps the caller's decimal text, while verifyingContract is re-rendered through
  // address_text, so any letter case in the input becomes the canonical text.
  document["domain"] = {{"name", domain.name},
                        {"version", domain.version},
                        {"chainId", profile.chain_id},
                        {"verifyingContract", address_text(checked->forwarder)}};
  document["groupId"] = profile.group_id;
  document["intent"] = {{"recipient", address_text(checked->recipient)}, {"amount", intent.amount}};
  // gas, nonce and deadline are the caller's texts; parse_decimal_u256 refuses a leading zero,
  // which per the tests includes "01".
  document["message"] = {{"from", address_text(request.from)},
                         {"to", address_text(request.to)},
                         {"value", zero},
                         {"gas", intent.gas},
                         {"nonce", intent.nonce},
                         {"deadline", intent.deadline},
                         {"data", hex_prefixed(request.data)}};
  document["digest"] = hex_prefixed(digest.bytes);
  document["signature"] = hex_prefixed(signature_bytes);
  // The execute call goes to the forwarder with zero value; the token is reached only through the
  // request's data.
  document["execute"] = {{"to", address_text(checked->forwarder)},
                         {"value", zero},
                         {"calldata", hex_prefixed(encode_forwarder_execute(call))}};
  return document;
}

}  // namespace orvex::signer
