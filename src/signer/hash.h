// Keccak-256 (the original padding that Ethereum uses, not the standardised SHA3-256) and the
// typed-data digest built on it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "signer/bytes.h"

namespace orvex::signer {

// Takes any bytes; returns their Keccak-256 hash.
Bytes32 keccak256(std::span<const std::uint8_t> bytes);

// Takes any text; returns the Keccak-256 hash of its bytes.
Bytes32 keccak256(std::string_view text);

// Takes a typed-data domain separator and the hash of one struct; returns the digest that is
// signed: Keccak-256 of the bytes 0x19 0x01, the domain separator and the struct hash.
Bytes32 eip712_digest(const Bytes32& domain_separator, const Bytes32& struct_hash);

}  // namespace orvex::signer
