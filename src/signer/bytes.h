// Fixed-width byte values and their hexadecimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/bytes.h"

namespace orvex::signer {

// The records' own types, so that an address or digest read from a service answer is compared
// and signed as it is: an account address (the last 20 bytes of a public key's Keccak-256
// hash) and a 32-byte value (hashes, digests, group ids, the halves of a signature). The bytes
// are the member `bytes`.
using records::Address;
using records::Bytes32;

// Takes any bytes; returns two lowercase hexadecimal digits per byte, no prefix.
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Takes any bytes; returns "0x" followed by hex_encode(bytes).
std::string hex_prefixed(std::span<const std::uint8_t> bytes);

// Decodes `text` into exactly `out.size()` bytes. The whole text is read: an odd length fails;
// one leading "0x" or "0X" is skipped; the rest must be exactly 2 * out.size() digits of either
// case. Returns false on any other text; `out` is then left with unspecified content.
[[nodiscard]] bool hex_decode_exact(std::string_view text, std::span<std::uint8_t> out) noexcept;

// Decodes `text` of any even number of digits (either case) after one optional "0x" or "0X".
// Returns the bytes, or none for an odd number of digits or a non-hexadecimal character.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace orvex::signer
