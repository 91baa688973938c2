/*
 * Builds, hashes, signs, encodes and re-checks legacy native transfers. build_native_transaction
 * turns the three prepared texts into a transaction of fixed shape. native_signing_hash and
 * encode_signed_native_transaction both start from common_fields, so the hashed list and the
 * signed bytes always open with the same six items. sign_native_transfer chains build, hash, sign
 * and encode in that order. verify_native_payload runs the path backwards: it rebuilds the
 * expected transaction and decodes the stored bytes only to compare fields and take the signature.
 * It then re-encodes the expected transaction with that signature, requires the stored text and
 * hash to equal the result exactly, and only then recovers the signer.
 */
#include "signer/native.h"

#include <algorithm>
#include <span>

#include "signer/canonical.h"
#include "signer/chain.h"
#include "signer/hash.h"
#include "signer/rlp.h"

namespace orvex::signer {
namespace {

// v for a transaction without replay protection.
constexpr std::uint64_t kUnprotectedVBase = 27;
// v = chain id * 2 + 35 + parity for a protected one.
constexpr std::uint64_t kProtectedVBase = 35;

// Width cap given to rlp_uint_bytes for the gas price, matching the 128-bit bound on
// LegacyTransaction::gas_price; a gas price of seventeen bytes makes decoding fail.
constexpr std::size_t kGasPriceBytes = 16;
// The six common fields plus v, r and s; a list of any other length is not a signed transaction
// here.
constexpr std::size_t kSignedFieldCount = 9;

// Passes the full 32-byte big-endian form to rlp_append_uint, the same call that writes r and s,
// so every wide integer goes through one encoder.
void append_u256(std::vector<std::uint8_t>& out, const U256& value) {
  rlp_append_uint(out, value.to_be_bytes().bytes);
}

// The six fields that open both the signing list and the signed list.
std::vector<std::uint8_t> common_fields(const LegacyTransaction& transaction) {
  std::vector<std::uint8_t> payload;
  rlp_append_uint(payload, transaction.nonce);
  append_u256(payload, transaction.gas_price);
  rlp_append_uint(payload, transaction.gas_limit);
  // A missing recipient is written as the empty string. decode_signed_native reads an empty field
  // 3 back as no recipient, which is how a contract creation round-trips.
  if (transaction.to) {
    rlp_append_bytes(payload, transaction.to->bytes);
  } else {
    rlp_append_bytes(payload, {});
  }
  append_u256(payload, transaction.value);
  rlp_append_bytes(payload, transaction.data);
  return payload;
}

// A 32-byte big-endian value from at most 32 bytes.
Bytes32 left_padded(std::span<const std::uint8_t> bytes) {
  Bytes32 out;
  // Copies into the last bytes.size() positions so the value keeps its magnitude: the two bytes 01
  // 00 land in positions 30 and 31 and read as 256. Callers must pass at most 32 bytes; the width
  // caps given to rlp_uint_bytes ensure this.
  std::copy(bytes.begin(), bytes.end(), out.bytes.end() - static_cast<std::ptrdiff_t>(bytes.size()));
  return out;
}

// trailing_bytes is reported rather than refused, so that verify_native_payload can call extra
// bytes after the list a mismatch instead of an invalid payload.
struct DecodedNative {
  LegacyTransaction transaction;
  RecoverableSignature signature;
  bool trailing_bytes = false;
};

// Reads one signed legacy transaction. None for anything that is not one, in canonical form.
[[nodiscard]]
std::optional<DecodedNative> decode_signed_native(std::span<const std::uint8_t> bytes) {
  std::span<const std::uint8_t> rest;
  // Reads one item and leaves whatever follows in rest. A top-level string, such as 0x80 or the
  // nine fields wrapped as a string, is not a transaction.
  const auto list = rlp_decode_prefix(bytes, rest);
  if (!list || !list->is_list) return std::nullopt;
  const auto fields = rlp_list_items(list->payload);
  if (!fields || fields->size() != kSignedFieldCount) return std::nullopt;
  const auto& f = *fields;

  DecodedNative decoded;
  decoded.trailing_bytes = !rest.empty();
  LegacyTransaction& tx = decoded.transaction;

  // Each integer is read under a width cap: 64 bits for nonce, gas limit and v, 16 bytes for gas
  // price, and 32 for value, r and s. Any failure ends the decode with none.
  const auto nonce = rlp_uint64(f[0]);
  const auto gas_price = rlp_uint_bytes(f[1], kGasPriceBytes);
  const auto gas_limit = rlp_uint64(f[2]);
  const auto value = rlp_uint_bytes(f[4], 32);
  // A v beyond 64 bits names no chain this wallet could have signed for; reading it as one
  // would need arithmetic that wraps.
  const auto v = rlp_uint64(f[6]);
  const auto r = rlp_uint_bytes(f[7], 32);
  const auto s = rlp_uint_bytes(f[8], 32);
  if (!nonce || !gas_price || !gas_limit || !value || !v || !r || !s) return std::nullopt;
  // to and data are taken as raw bytes, so only their kind is checked here: both must be strings,
  // not lists.
  if (f[3].is_list || f[5].is_list) return std::nullopt;
  // The recipient is either empty or exactly the width of an Address. Nineteen or twenty-one bytes
  // are refused.
  if (!f[3].payload.empty() && f[3].payload.size() != Address{}.bytes.size()) return std::nullopt;

  tx.nonce = *nonce;
  tx.gas_price = U256::from_be_bytes(left_padded(*gas_price));
  tx.gas_limit = *gas_limit;
  if (!f[3].payload.empty()) {
    Address to;
    std::ranges::copy(f[3].payload, to.bytes.begin());
    tx.to = to;
  }
  tx.value = U256::from_be_bytes(left_padded(*value));
  tx.data.assign(f[5].payload.begin(), f[5].payload.end());

  // v selects the form. 27 or 28 mean no chain id and parity v − 27. From 35 upward, the chain id
  // is (v − 35) / 2 and the parity is (v − 35) % 2: for example, 526098 gives chain 263031 and
  // parity 1. Values below 27, and 29 to 34, fall through to none.
  if (*v == kUnprotectedVBase || *v == kUnprotectedVBase + 1) {
    decoded.signature.parity = static_cast<std::uint8_t>(*v - kUnprotectedVBase);
  } else if (*v >= kProtectedVBase) {
    tx.chain_id = (*v - kProtectedVBase) / 2;
    decoded.signature.parity = static_cast<std::uint8_t>((*v - kProtectedVBase) % 2);
  } else {
    return std::nullopt;
  }
  // r and s are only widened to 32 bytes here, not range-checked. recover_public_key is what
  // refuses a zero r or an r above the group order.
  decoded.signature.r = left_padded(*r);
  decoded.signature.s = left_padded(*s);
  return decoded;
}

}  // namespace

SignerResult<LegacyTransaction> build_native_transaction(std::string_view recipient,
                                                         std::string_view amount,
                                                         std::string_view nonce) {
  const auto to = parse_lowercase_address(recipient);
  if (!to) return std::unexpected(to.error());
  const auto value = parse_intent_decimal(amount);
  if (!value) return std::unexpected(value.error());
  const auto nonce_value = parse_intent_decimal(nonce);
  if (!nonce_value) return std::unexpected(nonce_value.error());
  // The nonce is parsed as a wide decimal and then narrowed, so 2^64 parses but fails here with
  // its own error.
  const auto nonce_u64 = nonce_value->to_u64();
  if (!nonce_u64) return std::unexpected(SignerError::kNativeNonceOverflow);
  // The zero-amount check comes after the nonce checks, so an amount of 0 with an overflowing
  // nonce reports the overflow. gas_price and data are left at their defaults.
  if (value->is_zero()) return std::unexpected(SignerError::kZeroAmount);

  LegacyTransaction transaction;
  transaction.chain_id = kOrvexChainId;
  transaction.nonce = *nonce_u64;
  transaction.gas_limit = kNativeGasLimit;
  transaction.to = *to;
  transaction.value = *value;
  return transaction;
}

Bytes32 native_signing_hash(const LegacyTransaction& transaction) {
  std::vector<std::uint8_t> payload = common_fields(transaction);
  // Without a chain id, the hashed list has six items. With one, chain id, 0 and 0 are appended,
  // so the same fields hash differently on each chain.
  if (transaction.chain_id) {
    rlp_append_uint(payload, *transaction.chain_id);
    rlp_append_uint(payload, std::uint64_t{0});
    rlp_append_uint(payload, std::uint64_t{0});
  }
  return keccak256(rlp_list(payload));
}

std::vector<std::uint8_t> encode_signed_native_transaction(const LegacyTransaction& transaction,
                                                           const RecoverableSignature& signature) {
  std::vector<std::uint8_t> payload = common_fields(transaction);
  // Computed in 256 bits so that no chain id can make v wrap.
  const U256 v = transaction.chain_id
                     ? *U256::from_u64(*transaction.chain_id)
                            .checked_mul_add(2, kProtectedVBase + signature.parity)
                     : U256::from_u64(kUnprotectedVBase + signature.parity);
  // Example: chain 263031 with parity 1 gives 263031 × 2 + 36 = 526098. The dereference relies on
  // checked_mul_add fitting, which any 64-bit chain id does in 256 bits.
  append_u256(payload, v);
  rlp_append_uint(payload, signature.r.bytes);
  rlp_append_uint(payload, signature.s.bytes);
  return rlp_list(payload);
}

SignerResult<SignedNativeTransfer> sign_native_transfer(const WalletSigner& signer,
                                                        std::string_view recipient,
                                                        std::string_view amount,
                                                        std::string_view nonce) {
  // The texts are checked before the key is asked for anything, so a wiped key still reports text
  // errors first.
  const auto transaction = build_native_transaction(recipient, amount, nonce);
  if (!transaction) return std::unexpected(transaction.error());
  const auto signature = signer.sign_digest(native_signing_hash(*transaction));
  if (!signature) return std::unexpected(SignerError::kNativeSigningFailed);
  const std::vector<std::uint8_t> raw = encode_signed_native_transaction(*transaction, *signature);
  // The hash is taken over the same bytes that are written as text, so the two texts always
  // describe one transaction.
  return SignedNativeTransfer{hex_prefixed(raw), hex_prefixed(keccak256(raw).bytes)};
}

SignerResult<void> verify_native_payload(const SignedNativeTransfer& stored,
                                         std::string_view wallet_address,
                                         std::string_view recipient, std::string_view amount,
                                         std::string_view nonce) {
  // The expected transaction is built before the stored text is read, so its errors come first.
  const auto expected = build_native_transaction(recipient, amount, nonce);
  if (!expected) return std::unexpected(expected.error());

  // The length is capped before hex_decode: 2048 characters are read, 2049 are refused unread.
  if (stored.raw_transaction.size() > kMaxNativeRawText) {
    return std::unexpected(SignerError::kInvalidNativePayload);
  }
  const auto bytes = hex_decode(stored.raw_transaction);
  if (!bytes) return std::unexpected(SignerError::kInvalidNativePayload);
  const auto decoded = decode_signed_native(*bytes);
  if (!decoded) return std::unexpected(SignerError::kInvalidNativePayload);

  // Whole-transaction equality covers chain id, recipient, gas, value and data at once; a decoded
  // transaction lacking a chain id or a recipient differs from any built one.
  if (decoded->trailing_bytes || decoded->transaction != *expected) {
    return std::unexpected(SignerError::kNativePayloadMismatch);
  }
  // Only one spelling of the transaction is ours: "0x", lowercase digits, canonical bytes. From
  // here on the transaction is the one built from the prepared texts, so what is compared and
  // what the signature is checked over never comes from the stored bytes; only the signature does.
  const std::vector<std::uint8_t> canonical =
      encode_signed_native_transaction(*expected, decoded->signature);
  // Re-encoding gives exactly one accepted spelling. Uppercase digits, a missing or "0X" prefix,
  // and non-minimal items all differ from this text, as does a hash of anything else.
  if (hex_prefixed(canonical) != stored.raw_transaction ||
      hex_prefixed(keccak256(canonical).bytes) != stored.transaction_hash) {
    return std::unexpected(SignerError::kNativePayloadMismatch);
  }

  // Recovery hashes the expected transaction, never the stored bytes.
  const auto public_key = recover_public_key(native_signing_hash(*expected),
                                             decoded->signature.r, decoded->signature.s,
                                             decoded->signature.parity);
  if (!public_key) return std::unexpected(SignerError::kInvalidSignature);
  // The owner text is parsed only after recovery, so a bad signature is reported before a bad
  // owner address.
  const auto owner = parse_lowercase_address(wallet_address);
  if (!owner) return std::unexpected(owner.error());
  // A signature from another key, or an owner that is not the signer, ends here as a mismatch.
  if (address_of_public_key(*public_key) != *owner) {
    return std::unexpected(SignerError::kNativePayloadMismatch);
  }
  return {};
}

}  // namespace orvex::signer
