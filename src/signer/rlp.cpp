/*
 * Encodes byte strings, unsigned integers and lists in recursive-length-prefix form, and decodes
 * them strictly. Both directions share one header rule: append_header writes it and
 * rlp_decode_prefix reads it back. A payload of up to 55 bytes puts its length in the first byte;
 * a longer one puts there the count of length bytes, with the big-endian length after it. The
 * decoder refuses every header the encoder would not write, so decoding then re-encoding returns
 * the same bytes. Integers travel as strings of their minimal big-endian bytes, and rlp_uint_bytes
 * checks that form on the way back in.
 */
#include "signer/rlp.h"

#include <algorithm>
#include <array>

namespace orvex::signer {
namespace {

// Each base is added to a length or to a count of length bytes; a lone string byte below
// kStringShort needs no header at all.
constexpr std::uint8_t kStringShort = 0x80;
constexpr std::uint8_t kStringLong = 0xb7;
constexpr std::uint8_t kListShort = 0xc0;
constexpr std::uint8_t kListLong = 0xf7;
// Payloads up to this length take their length in the first byte.
constexpr std::size_t kShortLimit = 55;

// The short form is one byte, base plus length. Otherwise the loop collects length bytes least
// significant first and the second loop writes them big-endian, so no leading zero can appear.
// Example: length 1024 gives digits 00 04 and count 2, so the header is 0xb7+2=0xb9 followed by 04
// 00.
void append_header(std::vector<std::uint8_t>& out, std::uint8_t short_base,
                   std::uint8_t long_base, std::size_t length) {
  if (length <= kShortLimit) {
    out.push_back(static_cast<std::uint8_t>(short_base + length));
    return;
  }
  std::array<std::uint8_t, sizeof(std::size_t)> digits{};
  std::size_t count = 0;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    digits[count++] = static_cast<std::uint8_t>(rest & 0xff);
  }
  out.push_back(static_cast<std::uint8_t>(long_base + count));
  for (std::size_t i = count; i-- > 0;) out.push_back(digits[i]);
}

// An empty or all-zero input becomes empty, which rlp_append_bytes writes as the single byte 0x80.
std::span<const std::uint8_t> strip_leading_zeros(std::span<const std::uint8_t> bytes) {
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
  return bytes.subspan(static_cast<std::size_t>(first - bytes.begin()));
}

}  // namespace

void rlp_append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  // A lone byte below 0x80 is written bare; 0x80 itself takes a header and becomes 81 80.
  if (bytes.size() == 1 && bytes[0] < kStringShort) {
    out.push_back(bytes[0]);
    return;
  }
  append_header(out, kStringShort, kStringLong, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void rlp_append_uint(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> big_endian) {
  rlp_append_bytes(out, strip_leading_zeros(big_endian));
}

void rlp_append_uint(std::vector<std::uint8_t>& out, std::uint64_t value) {
  // The shifts give big-endian bytes whatever the host byte order. Example: 1024 becomes six zero
  // bytes then 04 00, which is stripped to 04 00 and encoded as 82 04 00.
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[bytes.size() - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  rlp_append_uint(out, bytes);
}

std::vector<std::uint8_t> rlp_list(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  // Nine bytes cover the longest header when size_t is 8 bytes wide: one prefix byte plus eight
  // length bytes.
  out.reserve(payload.size() + 9);
  append_header(out, kListShort, kListLong, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::optional<RlpItem> rlp_decode_prefix(std::span<const std::uint8_t> input,
                                         std::span<const std::uint8_t>& rest) {
  if (input.empty()) return std::nullopt;
  const std::uint8_t first = input[0];
  if (first < kStringShort) {
    rest = input.subspan(1);
    return RlpItem{false, input.first(1)};
  }

  // Bytes 0x80..0xbf start strings and 0xc0..0xff start lists; within each range, values up to the
  // long base are the short form.
  const bool is_list = first >= kListShort;
  const std::uint8_t short_base = is_list ? kListShort : kStringShort;
  const std::uint8_t long_base = is_list ? kListLong : kStringLong;
  const auto after_first = input.subspan(1);

  std::size_t header = 1;
  std::size_t length = 0;
  if (first <= long_base) {
    length = first - short_base;
  } else {
    const std::size_t length_bytes = first - long_base;  // 1..8
    if (after_first.size() < length_bytes) return std::nullopt;
    // A leading zero byte would give the same length a second spelling.
    if (after_first[0] == 0) return std::nullopt;
    for (std::size_t i = 0; i < length_bytes; ++i) length = (length << 8) | after_first[i];
    // The long form is only for what the short form cannot say.
    if (length <= kShortLimit) return std::nullopt;
    header += length_bytes;
  }

  // Subtracting from the input size cannot overflow, where adding header and length could. A huge
  // claimed length such as 0x7fffffffffffffff is therefore refused rather than wrapping past the
  // check. header never exceeds the input size here, because the length bytes were checked
  // present.
  if (input.size() - header < length) return std::nullopt;
  const auto payload = input.subspan(header, length);
  // A single byte below 0x80 is its own encoding; wrapping it is a second spelling.
  if (!is_list && payload.size() == 1 && payload[0] < kStringShort) return std::nullopt;
  // rest is written only on success, so on any refusal the caller's span is left as it was.
  rest = input.subspan(header + length);
  return RlpItem{is_list, payload};
}

std::optional<RlpItem> rlp_decode(std::span<const std::uint8_t> input) {
  std::span<const std::uint8_t> rest;
  auto item = rlp_decode_prefix(input, rest);
  // Bytes after the item would let one value be spelled again with junk appended.
  if (!item || !rest.empty()) return std::nullopt;
  return item;
}

std::optional<std::vector<RlpItem>> rlp_list_items(std::span<const std::uint8_t> payload) {
  std::vector<RlpItem> items;
  // An empty payload yields no items, as for the encoded list c0.
  while (!payload.empty()) {
    std::span<const std::uint8_t> rest;
    auto item = rlp_decode_prefix(payload, rest);
    if (!item) return std::nullopt;
    items.push_back(*item);
    payload = rest;
  }
  return items;
}

std::optional<std::span<const std::uint8_t>> rlp_uint_bytes(const RlpItem& item,
                                                            std::size_t max_bytes) {
  if (item.is_list || item.payload.size() > max_bytes) return std::nullopt;
  // Zero is the empty string; a leading zero byte would be a second spelling of the value.
  if (!item.payload.empty() && item.payload[0] == 0) return std::nullopt;
  return item.payload;
}

std::optional<std::uint64_t> rlp_uint64(const RlpItem& item) {
  auto bytes = rlp_uint_bytes(item, 8);
  if (!bytes) return std::nullopt;
  std::uint64_t value = 0;
  // At most eight bytes reach this loop, so no set bit is shifted out.
  for (std::uint8_t b : *bytes) value = (value << 8) | b;
  return value;
}

}  // namespace orvex::signer
