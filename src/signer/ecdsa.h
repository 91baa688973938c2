// secp256k1 keys and recoverable ECDSA signatures over 32-byte digests.
//
// Signing uses RFC 6979 deterministic nonces and always returns s in the lower half of the
// group order, so one key and one digest give one signature. All functions share one
// library context made (and blinded with fresh randomness) on first use; they are safe to
// call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "signer/bytes.h"
#include "signer/secret_key.h"

namespace orvex::signer {

// An uncompressed public key without its 0x04 tag: x then y, 32 bytes each, big-endian.
using PublicKey = std::array<std::uint8_t, 64>;

// r and s (32 bytes each, big-endian) and the recovery parity: the parity of the y
// coordinate of the nonce point, 0 or 1.
struct RecoverableSignature {
  Bytes32 r{};
  Bytes32 s{};
  std::uint8_t parity = 0;

  bool operator==(const RecoverableSignature&) const = default;
};

// Takes a secret key; returns true when it is a valid scalar (not zero, below the group order).
[[nodiscard]] bool is_valid_secret_key(const SecretKey& key) noexcept;

// Returns a new valid secret key drawn from the system's random source.
SecretKey generate_secret_key();

// Takes a secret key; returns its public key, or none when the key is not a valid scalar.
[[nodiscard]] std::optional<PublicKey> public_key_of(const SecretKey& key);

// Takes a public key; returns its address: the last 20 bytes of the Keccak-256 hash of the
// 64 bytes.
Address address_of_public_key(const PublicKey& key);

// Takes a secret key; returns the address of its public key, or none when the key is not a
// valid scalar.
[[nodiscard]] std::optional<Address> address_of(const SecretKey& key);

// Takes a secret key and a 32-byte digest; returns the signature (RFC 6979 nonce, low s), or
// none when the key is not a valid scalar or when the library reports a recovery id of 2 or 3
// (the nonce point's x coordinate overflowed the group order): a signature text can carry only
// parity 0 or 1, so such a signature could not be recovered by anyone who reads it.
[[nodiscard]]
std::optional<RecoverableSignature> sign_recoverable(const SecretKey& key, const Bytes32& digest);

// Takes a 32-byte digest, r, s and the parity (0 or 1); returns the public key that made the
// signature, or none when r or s is zero or not below the group order, the parity is above 1,
// or no key recovers. s may lie in either half of the order: a high s with the parity flipped
// recovers the same key as its low form, so callers that must refuse high s check it themselves.
[[nodiscard]]
std::optional<PublicKey> recover_public_key(const Bytes32& digest, const Bytes32& r,
                                            const Bytes32& s, std::uint8_t parity);

// Takes the s half of a signature; returns true when s lies above half the group order. Every
// signature has a second valid form with s replaced by the order minus s; checks that must
// accept one spelling only refuse this upper one, which honest signing never makes.
[[nodiscard]] bool is_high_s(const Bytes32& s) noexcept;

// Takes a signature and the value added to its parity (27 for personal messages and
// typed-data requests, 0 for the product-token signatures); returns "0x" and 130 lowercase
// hexadecimal digits: r, s and the one byte v_base + parity.
std::string signature_text(const RecoverableSignature& signature, std::uint8_t v_base);

namespace detail {
// The last step of sign_recoverable: takes the library's 64-byte r || s and its recovery id;
// returns the signature, or none for a recovery id other than 0 or 1. Apart so that the
// refusal of ids 2 and 3, which real signing reaches with negligible probability, is testable.
[[nodiscard]]
std::optional<RecoverableSignature> from_compact(std::span<const std::uint8_t, 64> compact,
                                                 int recovery_id);
}  // namespace detail

}  // namespace orvex::signer
