/*
 * Builds and signs the two typed-data (EIP-712) digests that approve a private coin transfer.
 * build_noto_approval checks the signing context and the service's challenge against each other.
 * It then parses every input and output coin with a salt list shared across both sides, and
 * requires the inputs to be the sender's and to pay the recipient the amount plus the exact
 * change. It recomputes the transfer digest and compares it with the challenge's digest, then
 * derives an approval digest bound to that transfer digest. sign_noto_approval checks the signer's
 * address first and signs the transfer digest, then the approval digest.
 */
#include "signer/approval.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "signer/canonical.h"
#include "signer/chain.h"
#include "signer/ecdsa.h"
#include "signer/hash.h"

namespace orvex::signer {

namespace {

// Type strings are hashed with keccak256 to give each struct's type hash. The text must match the
// verifying contract byte for byte, or every digest differs.
constexpr std::string_view kDomainType =
    "EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)";
constexpr std::string_view kCoinType = "Coin(bytes32 salt,address owner,uint256 amount)";
// A struct's encoded type lists the types it refers to after its own, with no separator.
constexpr std::string_view kTransferType =
    "Transfer(Coin[] inputs,Coin[] outputs)Coin(bytes32 salt,address owner,uint256 amount)";
constexpr std::string_view kApprovalType =
    "OrvexApproval(bytes16 operationId,uint64 expiresAt,bytes32 stateDigest)";

// Keccak-256 of 32-byte words laid end to end: every struct and domain hash here is one.
class WordHasher {
 public:
  // Appends one word: a Bytes32 as is, an address copied in at offset 12 so a 20-byte address ends
  // at the word's last byte, and integers as 32 big-endian bytes.
  WordHasher& word(const Bytes32& value) { return raw(value.bytes); }
  WordHasher& word(const Address& value) {
    Bytes32 padded;
    std::copy(value.bytes.begin(), value.bytes.end(), padded.bytes.begin() + 12);
    return word(padded);
  }
  WordHasher& word(const U256& value) { return word(value.to_be_bytes()); }
  WordHasher& word(std::uint64_t value) { return word(U256::from_u64(value)); }
  Bytes32 hash() const { return keccak256(buffer_); }

 private:
  WordHasher& raw(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  std::vector<std::uint8_t> buffer_;
};

// EIP-712 domain hash: the type hash, the hashes of name and version, the chain id as a word, and
// the token as the verifying contract. The token therefore binds each digest to one contract.
Bytes32 domain_separator(std::string_view name, std::string_view version, const Address& token) {
  return WordHasher()
      .word(keccak256(kDomainType))
      .word(keccak256(name))
      .word(keccak256(version))
      .word(kOrvexChainId)
      .word(token)
      .hash();
}

bool is_zero(std::span<const std::uint8_t> bytes) noexcept {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The 16 bytes of a canonical hyphenated UUID, in text order (RFC 4122 byte order).
std::array<std::uint8_t, 16> operation_id_bytes(std::string_view canonical_id) {
  std::string digits;
  digits.reserve(32);
  for (char c : canonical_id) {
    if (c != '-') digits.push_back(c);
  }
  std::array<std::uint8_t, 16> bytes{};
  // The caller has checked that the id is canonical, so this cannot fail; if it ever did, the
  // approval would name an operation of zeros, so stop rather than sign that.
  if (!hex_decode_exact(digits, bytes)) std::abort();
  return bytes;
}

[[nodiscard]] bool context_is_sound(const SigningContextV& context, std::uint64_t now) noexcept {
  if (context.chain_id != kOrvexChainId) return false;
  if (is_zero(context.token.bytes) || is_zero(context.sender.bytes) ||
      is_zero(context.recipient.bytes)) {
    return false;
  }
  if (context.sender == context.recipient || context.amount.is_zero()) return false;
  if (!is_canonical_operation_id(context.operation_id)) return false;
  // now plus the maximum lead, saturated: when the sum would pass the uint64 maximum, the maximum
  // is used instead of wrapping to a small value.
  const std::uint64_t latest =
      now > std::numeric_limits<std::uint64_t>::max() - kMaxVExpiryAheadSeconds
          ? std::numeric_limits<std::uint64_t>::max()
          : now + kMaxVExpiryAheadSeconds;
  // The expiry must lie strictly after now and at most kMaxVExpiryAheadSeconds ahead. An expiry
  // equal to now is already refused.
  return now < context.expiry && context.expiry <= latest;
}

[[nodiscard]]
bool challenge_matches_context(const records::TransferChallenge& challenge,
                               const SigningContextV& context) noexcept {
  // Ties the challenge to the context's chain, token, operation and expiry, and bounds both coin
  // lists to at least one coin. Because of this, build_noto_approval may index outputs[0] without
  // a size check.
  return challenge.chain_id == kOrvexChainId && challenge.token == context.token &&
         challenge.operation_id == context.operation_id &&
         challenge.expires_at == context.expiry && !challenge.inputs.empty() &&
         challenge.inputs.size() <= kMaxVInputs && !challenge.outputs.empty() &&
         challenge.outputs.size() <= kMaxVOutputs;
}

}  // namespace

// The salt is recorded before the zero-amount check, but a coin with a zero amount fails the whole
// build anyway, so the extra list entry has no effect.
SignerResult<NotoCoin> parse_noto_coin(const records::CoinWire& wire,
                                       std::vector<Bytes32>& seen_salts) {
  auto amount = parse_decimal_u256(wire.amount);
  if (!amount) return std::unexpected(amount.error());
  if (is_zero(wire.salt.bytes)) return std::unexpected(SignerError::kInvalidVCoin);
  // A salt names a coin: the same coin twice would be spent twice, or spent and created at once.
  if (std::find(seen_salts.begin(), seen_salts.end(), wire.salt) != seen_salts.end()) {
    return std::unexpected(SignerError::kInvalidVCoin);
  }
  seen_salts.push_back(wire.salt);
  if (amount->is_zero()) return std::unexpected(SignerError::kInvalidVCoin);
  return NotoCoin{wire.salt, *amount, wire.owner};
}

// Every input must belong to the sender. The sum uses checked_add, so an overflow is an error
// rather than a wrapped total.
SignerResult<U256> sum_sender_inputs(std::span<const NotoCoin> inputs, const Address& sender) {
  U256 sum;
  for (const NotoCoin& input : inputs) {
    if (input.owner != sender) return std::unexpected(SignerError::kVInputNotOwnedBySender);
    const auto next = sum.checked_add(input.amount);
    if (!next) return std::unexpected(SignerError::kVInputOverflow);
    sum = *next;
  }
  return sum;
}

// An array member is hashed as the keccak of its elements' struct hashes laid end to end, each
// coin's hash covering its type hash, salt, owner and amount in that order.
Bytes32 hash_coin_array(std::span<const NotoCoin> coins) {
  static const Bytes32 coin_type_hash = keccak256(kCoinType);
  WordHasher array;
  for (const NotoCoin& coin : coins) {
    array.word(WordHasher().word(coin_type_hash).word(coin.salt).word(coin.owner).word(coin.amount).hash());
  }
  return array.hash();
}

Bytes32 hash_noto_transfer(std::span<const NotoCoin> inputs, std::span<const NotoCoin> outputs,
                           const Address& token) {
  static const Bytes32 transfer_type_hash = keccak256(kTransferType);
  const Bytes32 struct_hash = WordHasher()
                                  .word(transfer_type_hash)
                                  .word(hash_coin_array(inputs))
                                  .word(hash_coin_array(outputs))
                                  .hash();
  // The transfer is hashed under the "noto" domain, version "0.0.1", while the approval below uses
  // the "Orvex" domain, version "1", both with the same token.
  return eip712_digest(domain_separator("noto", "0.0.1", token), struct_hash);
}

Bytes32 hash_orvex_approval(const std::array<std::uint8_t, 16>& operation_id,
                            std::uint64_t expires_at, const Bytes32& state_digest,
                            const Address& token) {
  static const Bytes32 approval_type_hash = keccak256(kApprovalType);
  // A bytes16 member is encoded left-aligned in its word, the rest zero.
  Bytes32 id_word;
  std::copy(operation_id.begin(), operation_id.end(), id_word.bytes.begin());
  // The expiry goes in as a uint64 word, and state_digest is the transfer digest, so one approval
  // cannot be reused for a different transfer.
  const Bytes32 struct_hash = WordHasher()
                                  .word(approval_type_hash)
                                  .word(id_word)
                                  .word(expires_at)
                                  .word(state_digest)
                                  .hash();
  return eip712_digest(domain_separator("Orvex", "1", token), struct_hash);
}

SignerResult<NotoApprovalDigests> build_noto_approval(const SigningContextV& context,
                                                      const records::TransferChallenge& challenge,
                                                      std::uint64_t now_seconds) {
  if (!context_is_sound(context, now_seconds) || !challenge_matches_context(challenge, context)) {
    return std::unexpected(SignerError::kInvalidVSigningContext);
  }

  // One salt list serves inputs and outputs, so an output that reuses an input's salt is refused
  // as well as a repeat within either list.
  std::vector<Bytes32> seen_salts;
  seen_salts.reserve(challenge.inputs.size() + challenge.outputs.size());
  std::vector<NotoCoin> inputs;
  std::vector<NotoCoin> outputs;
  for (const auto& [wires, coins] : {std::pair{&challenge.inputs, &inputs},
                                     std::pair{&challenge.outputs, &outputs}}) {
    coins->reserve(wires->size());
    for (const records::CoinWire& wire : *wires) {
      auto coin = parse_noto_coin(wire, seen_salts);
      if (!coin) return std::unexpected(coin.error());
      coins->push_back(*coin);
    }
  }

  const auto sum = sum_sender_inputs(inputs, context.sender);
  if (!sum) return std::unexpected(sum.error());
  // change = inputs' sum minus amount. Example: inputs of 6 and 4 with an amount of 7 give a
  // change of 3. If the sum is below the amount, checked_sub fails and the result is
  // kInsufficientV.
  const auto change = sum->checked_sub(context.amount);
  if (!change) return std::unexpected(SignerError::kInsufficientV);

  // The outputs must account for the inputs exactly: the amount to the recipient first, the
  // change back to the sender, and nothing left over that could pay anyone else.
  const bool pays_recipient =
      outputs[0].owner == context.recipient && outputs[0].amount == context.amount;
  // With one output the change must be zero. With two, the second must return the change to the
  // sender. Example: sum 10, amount 7 needs outputs [recipient 7, sender 3]. Sum 7, amount 7 needs
  // a single output, since a change coin of 0 is refused by parse_noto_coin.
  const bool returns_change =
      outputs.size() == 1
          ? change->is_zero()
          : outputs[1].owner == context.sender && outputs[1].amount == *change;
  if (!pays_recipient || !returns_change) {
    return std::unexpected(SignerError::kUnexpectedVOutputsOrFee);
  }

  // The digest is recomputed from the checked coins rather than taken from the service, so a
  // challenge whose digest does not describe these coins is refused before anything is signed.
  const Bytes32 transfer_digest = hash_noto_transfer(inputs, outputs, context.token);
  if (transfer_digest != challenge.digest) return std::unexpected(SignerError::kVDigestMismatch);

  const Bytes32 approval_digest = hash_orvex_approval(operation_id_bytes(context.operation_id),
                                                      context.expiry, transfer_digest,
                                                      context.token);
  return NotoApprovalDigests{transfer_digest, approval_digest};
}

SignerResult<std::string> sign_digest_hex(const WalletSigner& signer, const Bytes32& digest) {
  const auto signature = signer.sign_digest(digest);
  if (!signature) return std::unexpected(SignerError::kVSigningFailed);
  return signature_text(*signature, 0);
}

SignerResult<NotoApprovalSignatures> sign_noto_approval(const WalletSigner& signer,
                                                        const SigningContextV& context,
                                                        const records::TransferChallenge& challenge,
                                                        std::uint64_t now_seconds) {
  // The wallet must be the sender, otherwise the input ownership checks would be made against an
  // address that does not sign.
  if (signer.address() != context.sender) return std::unexpected(SignerError::kVSignerMismatch);
  const auto digests = build_noto_approval(context, challenge, now_seconds);
  if (!digests) return std::unexpected(digests.error());
  // The transfer digest is signed first, then the approval digest. If either signing fails, an
  // error is returned and neither signature is given back.
  auto transfer_signature = sign_digest_hex(signer, digests->transfer_digest);
  if (!transfer_signature) return std::unexpected(transfer_signature.error());
  auto approval_signature = sign_digest_hex(signer, digests->approval_digest);
  if (!approval_signature) return std::unexpected(approval_signature.error());
  return NotoApprovalSignatures{std::move(*transfer_signature), std::move(*approval_signature)};
}

}  // namespace orvex::signer
