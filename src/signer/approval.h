// Product-token transfers: the check of the service's proposal and the two signatures.
//
// The service chooses the coins of a transfer and sends them with the digest it expects to be
// signed. The wallet signs nothing on the service's word: build_noto_approval checks the
// proposal coin by coin against the transfer the user asked for (the signing context), computes
// the typed-data digest of the transfer itself and requires the service's digest to equal it,
// and computes a second digest that binds the operation id and the expiry to that transfer.
// sign_noto_approval signs both with the wallet key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/challenge.h"
#include "signer/bytes.h"
#include "signer/error.h"
#include "signer/u256.h"
#include "signer/wallet_signer.h"

namespace orvex::signer {

// The transfer the user asked for, made by the wallet core from its draft.
struct SigningContextV {
  std::string operation_id;  // the draft's operation id: a canonical lowercase UUID
  std::uint64_t chain_id = 0;
  U256 amount;               // base units sent to the recipient; not zero
  std::uint64_t expiry = 0;  // Unix seconds: the challenge's expiresAt, set when it arrives
  Address token;             // the product-token contract
  Address sender;            // the wallet's own address
  Address recipient;         // not the sender
};

// One coin of a proposal, read from its CoinWire.
struct NotoCoin {
  Bytes32 salt;
  U256 amount;
  Address owner;
};

// The two digests that are signed, in this order.
struct NotoApprovalDigests {
  Bytes32 transfer_digest;  // the typed-data digest of the transfer (inputs, outputs)
  Bytes32 approval_digest;  // the typed-data digest binding operation id and expiry to it
};

// The two signature texts, in the same order.
struct NotoApprovalSignatures {
  std::string transfer_signature;
  std::string approval_signature;
};

inline constexpr std::size_t kMaxVInputs = 32;
inline constexpr std::size_t kMaxVOutputs = 2;
// How far ahead of now a challenge may expire, in seconds.
inline constexpr std::uint64_t kMaxVExpiryAheadSeconds = 180;

// Takes a coin as received and the salts already seen among this proposal's coins. Returns the
// coin and adds its salt to `seen_salts` when, in this order: the amount is canonical decimal
// text (no digit-count limit) below 2^256, the salt is not all zeros, the salt is not in
// `seen_salts`, the amount is not zero. The owner is not checked here.
// Errors: kInvalidDecimalInteger, kIntegerOutOfRange (amount text), kInvalidVCoin.
[[nodiscard]]
SignerResult<NotoCoin> parse_noto_coin(const records::CoinWire& wire,
                                       std::vector<Bytes32>& seen_salts);

// Takes the input coins and the sender. Returns the sum of their amounts when every input, in
// order, is owned by the sender and the running sum stays below 2^256.
// Errors: kVInputNotOwnedBySender (checked for each input before it is added), kVInputOverflow.
[[nodiscard]]
SignerResult<U256> sum_sender_inputs(std::span<const NotoCoin> inputs, const Address& sender);

// Takes coins; returns Keccak-256 of their concatenated struct hashes, in list order (the
// typed-data encoding of a Coin[] member). Cannot fail.
Bytes32 hash_coin_array(std::span<const NotoCoin> coins);

// Takes inputs, outputs and the token contract; returns the typed-data digest of
// Transfer(Coin[] inputs,Coin[] outputs) under the domain {name "noto", version "0.0.1",
// chainId 263031, verifyingContract token}. Cannot fail.
Bytes32 hash_noto_transfer(std::span<const NotoCoin> inputs, std::span<const NotoCoin> outputs,
                           const Address& token);

// Takes the operation id's 16 bytes, the expiry (Unix seconds), the transfer digest and the
// token contract; returns the typed-data digest of
// OrvexApproval(bytes16 operationId,uint64 expiresAt,bytes32 stateDigest) under the domain
// {name "Orvex", version "1", chainId 263031, verifyingContract token}. Cannot fail.
Bytes32 hash_orvex_approval(const std::array<std::uint8_t, 16>& operation_id,
                            std::uint64_t expires_at, const Bytes32& state_digest,
                            const Address& token);

// Takes the signing context, the service's transfer challenge and now (Unix seconds). Returns
// the two digests when the proposal is exactly the transfer of the context. Checks, in order;
// the first failure decides:
//  1. context: chain 263031; token, sender, recipient not zero; sender is not the recipient;
//     amount not zero; canonical operation id; now < expiry <= now + 180
//     -> kInvalidVSigningContext;
//  2. challenge against context: chain 263031, the same token, operation id and expiry; 1 to 32
//     inputs; 1 or 2 outputs -> kInvalidVSigningContext;
//  3. every input, then every output, by parse_noto_coin (one salt set for both lists);
//  4. sum_sender_inputs; the sum at least the amount -> kInsufficientV;
//  5. output 0 to the recipient with exactly the amount; with two outputs, output 1 to the
//     sender with exactly the change, with one output no change (no coin is left for a fee)
//     -> kUnexpectedVOutputsOrFee;
//  6. the transfer digest computed here equals the challenge's digest -> kVDigestMismatch.
// Changes nothing.
[[nodiscard]]
SignerResult<NotoApprovalDigests> build_noto_approval(const SigningContextV& context,
                                                      const records::TransferChallenge& challenge,
                                                      std::uint64_t now_seconds);

// Takes the signer and a 32-byte digest; returns "0x" and 130 lowercase hexadecimal digits:
// r, s (RFC 6979 nonce, low half of the order) and v = the recovery parity itself (0 or 1). The
// digest is signed as it is, without a message prefix.
// Errors: kVSigningFailed (wiped signer).
[[nodiscard]]
SignerResult<std::string> sign_digest_hex(const WalletSigner& signer, const Bytes32& digest);

// Takes the unlocked signer, the signing context, the challenge and now (Unix seconds). Returns
// the signatures of the transfer digest and of the approval digest of build_noto_approval.
// Errors: kVSignerMismatch (the signer's address is not the context's sender; checked first),
// any error of build_noto_approval unchanged, kVSigningFailed (no partial result).
[[nodiscard]]
SignerResult<NotoApprovalSignatures> sign_noto_approval(const WalletSigner& signer,
                                                        const SigningContextV& context,
                                                        const records::TransferChallenge& challenge,
                                                        std::uint64_t now_seconds);

}  // namespace orvex::signer
