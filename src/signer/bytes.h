// Fixed-width byte values and their hexadecimal text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::signer {

// An Ethereum-style account address: the last 20 bytes of a public key's Keccak-256 hash.
using Address = std::array<std::uint8_t, 20>;
// A 32-byte value: hashes, digests, group ids, the halves of a signature.
using Bytes32 = std::array<std::uint8_t, 32>;

// Takes any bytes; returns two lowercase hexadecimal digits per byte, no prefix.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Takes any bytes; returns "0x" followed by hex_encode(bytes).
std::string hex_prefixed(std::span<const std::uint8_t> bytes);

// Decodes `text` into exactly `out.size()` bytes. The whole text is read: an odd length fails;
// one leading "0x" or "0X" is skipped; the rest must be exactly 2 * out.size() digits of either
// case. Returns false on any other text; `out` is then left with unspecified content.
bool hex_decode_exact(std::string_view text, std::span<std::uint8_t> out) noexcept;

// Decodes `text` of any even number of digits (either case) after one optional "0x" or "0X".
// Returns the bytes, or none for an odd number of digits or a non-hexadecimal character.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace orvex::signer
