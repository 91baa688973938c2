// Recursive-length-prefix encoding, the byte form of a native transaction.
//
// The decoder accepts exactly one spelling per value: the one the encoder writes. A stored
// transaction is checked by decoding it and comparing what it says with what was meant, so a
// second spelling of the same fields would be a transaction that compares equal yet is
// different bytes with a different hash. Refused: a length written in the long form where the
// short form fits, a long-form length with a leading zero byte, a single byte below 0x80
// wrapped as a one-byte string, and a length that runs past the input.
//
// All functions are pure and safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvex::signer {

// One decoded item: a byte string or a list, and the bytes inside it (for a list, the
// concatenated encodings of its elements). The span points into the decoded input.
struct RlpItem {
  bool is_list = false;
  std::span<const std::uint8_t> payload;
};

// Takes a byte string; appends its encoding to `out`.
void rlp_append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

// Takes an unsigned integer as big-endian bytes of any width (leading zero bytes allowed);
// appends it as the string of its minimal big-endian bytes (zero is the empty string).
void rlp_append_uint(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> big_endian);

// Takes a 64-bit unsigned integer; appends it as rlp_append_uint does.
void rlp_append_uint(std::vector<std::uint8_t>& out, std::uint64_t value);

// Takes the concatenated encodings of a list's elements; returns the encoded list.
std::vector<std::uint8_t> rlp_list(std::span<const std::uint8_t> payload);

// Decodes the one item at the start of `input`. Returns the item and stores in `rest` the
// bytes after it, or returns none for an empty input, a truncated item or a non-canonical
// header (see the top of this file). The elements of a list are not looked at.
[[nodiscard]]
std::optional<RlpItem> rlp_decode_prefix(std::span<const std::uint8_t> input,
                                         std::span<const std::uint8_t>& rest);

// Decodes `input` as exactly one item. Returns none as rlp_decode_prefix does, and also when
// bytes follow the item.
[[nodiscard]] std::optional<RlpItem> rlp_decode(std::span<const std::uint8_t> input);

// Takes the payload of a list; returns its elements in order, each decoded as by
// rlp_decode_prefix (one level only: nested lists are returned undecoded), or none when any
// element fails to decode.
[[nodiscard]]
std::optional<std::vector<RlpItem>> rlp_list_items(std::span<const std::uint8_t> payload);

// Takes an item and a width in bytes; returns the item's bytes as a big-endian unsigned
// integer when the item is a string of at most `max_bytes` bytes with no leading zero byte
// (zero is the empty string). Returns none for a list, a longer string or a leading zero.
[[nodiscard]]
std::optional<std::span<const std::uint8_t>> rlp_uint_bytes(const RlpItem& item,
                                                            std::size_t max_bytes);

// Takes an item; returns its value when rlp_uint_bytes(item, 8) accepts it.
[[nodiscard]] std::optional<std::uint64_t> rlp_uint64(const RlpItem& item);

}  // namespace orvex::signer
