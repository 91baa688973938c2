// Native transfers of the older route: a legacy transaction with replay protection bound to the
// network's chain, built by the signer itself from the three texts the service prepared, and
// the check the wallet core runs on every stored one when it loads its journal.
//
// The signer never takes a transaction from anyone: the fee fields, the chain and the data are
// fixed here, so the only things a caller (or a service answer) can choose are the recipient,
// the amount and the nonce, each in its canonical text.
//
// All functions are pure and safe from any thread. The first failing check decides the error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signer/bytes.h"
#include "signer/ecdsa.h"
#include "signer/error.h"
#include "signer/wallet_signer.h"
#include "signer/u256.h"

namespace orvex::signer {

// The fee fields and the limit every native transfer carries: the network charges no gas price,
// and a plain value transfer costs exactly 21000 gas.
inline constexpr std::uint64_t kNativeGasLimit = 21000;
// Longest stored raw transaction text that the payload check reads.
inline constexpr std::size_t kMaxNativeRawText = 2048;

// A legacy transaction before signing. The two optional fields are always present in what
// build_native_transaction makes; a decoded transaction may lack them (no replay protection, or
// a contract creation), and then it differs from every transaction the signer makes.
struct LegacyTransaction {
  std::optional<std::uint64_t> chain_id;
  std::uint64_t nonce = 0;
  U256 gas_price;  // at most 128 bits
  std::uint64_t gas_limit = 0;
  std::optional<Address> to;
  U256 value;
  std::vector<std::uint8_t> data;

  bool operator==(const LegacyTransaction&) const = default;
};

// A signed native transfer as it is sent and stored: the raw transaction ("0x" and lowercase
// hexadecimal digits of its bytes) and its hash ("0x" and 64 lowercase digits of the
// Keccak-256 hash of those bytes).
struct SignedNativeTransfer {
  std::string raw_transaction;
  std::string transaction_hash;

  bool operator==(const SignedNativeTransfer&) const = default;
};

// Takes the recipient, amount and nonce texts. Returns the transaction for the network's chain
// with gas price 0, gas limit 21000 and no data.
// Errors, in this order: those of parse_lowercase_address for the recipient (kInvalidAddress,
// kZeroAddressForbidden, kNoncanonicalAddress); those of parse_intent_decimal for the amount,
// then the nonce (kIntegerOutOfRange, kInvalidDecimalInteger); kNativeNonceOverflow (nonce of
// 2^64 or more); kZeroAmount.
[[nodiscard]]
SignerResult<LegacyTransaction> build_native_transaction(std::string_view recipient,
                                                         std::string_view amount,
                                                         std::string_view nonce);

// Takes a transaction; returns the hash that is signed: Keccak-256 of the list (nonce, gas
// price, gas limit, to, value, data) followed, when the transaction has a chain id, by (chain
// id, 0, 0).
Bytes32 native_signing_hash(const LegacyTransaction& transaction);

// Takes a transaction and its signature; returns the bytes of the signed transaction: the list
// (nonce, gas price, gas limit, to, value, data, v, r, s), where v is chain id * 2 + 35 +
// parity, or 27 + parity without a chain id. Integers are their minimal big-endian bytes.
std::vector<std::uint8_t> encode_signed_native_transaction(const LegacyTransaction& transaction,
                                                           const RecoverableSignature& signature);

// Takes the unlocked key and the recipient, amount and nonce texts. Returns the signed
// transaction and its hash. It does not compare the recipient with the key's own address: that
// rule belongs to the wallet core.
// Errors: every error of build_native_transaction, unchanged; kNativeSigningFailed when the key
// cannot sign (wiped, or a signature no 65-byte form can carry).
[[nodiscard]]
SignerResult<SignedNativeTransfer> sign_native_transfer(const WalletSigner& signer,
                                                        std::string_view recipient,
                                                        std::string_view amount,
                                                        std::string_view nonce);

// Takes a stored signed transfer (the submission's raw transaction and the journal's expected
// hash), the journal owner's address text and the prepared recipient, amount and nonce texts.
// Succeeds when the raw text is exactly what sign_native_transfer writes for those texts (the
// same fields, "0x", lowercase digits, canonical encoding), the hash text is that of its bytes,
// and its signature recovers to the owner's address. A signature whose s lies in the upper half
// is read as its lower twin (same key, parity flipped), so that spelling is accepted too.
// Changes nothing.
// Errors, in this order: every error of build_native_transaction, unchanged;
// kInvalidNativePayload (raw text above 2048 bytes, not hexadecimal, not one signed legacy
// transaction, a v that is not 27, 28 or at least 35, or one above 64 bits);
// kNativePayloadMismatch (bytes after the transaction, another field, chain or encoding, or
// another hash); kInvalidSignature (no key recovers); the errors of parse_lowercase_address for
// the owner's address; kNativePayloadMismatch when another key signed.
[[nodiscard]]
SignerResult<void> verify_native_payload(const SignedNativeTransfer& stored,
                                         std::string_view wallet_address,
                                         std::string_view recipient, std::string_view amount,
                                         std::string_view nonce);

}  // namespace orvex::signer
