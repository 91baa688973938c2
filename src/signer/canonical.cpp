#include "signer/canonical.h"

#include <algorithm>
#include <array>

#include "signer/hash.h"

namespace orvex::signer {
namespace {

constexpr std::size_t kAddressTextSize = 2 + 2 * sizeof(Address::bytes);
// 2^256 - 1 has 78 decimal digits; the strict family refuses anything longer unread.
constexpr std::size_t kMaxIntentDecimalSize = 78;

// Steps shared by both address families: the exact shape, then the zero address.
[[nodiscard]] SignerResult<Address> decode_address(std::string_view text) {
  Address address;
  if (text.size() != kAddressTextSize || !text.starts_with("0x") ||
      !hex_decode_exact(text, address.bytes)) {
    return std::unexpected(SignerError::kInvalidAddress);
  }
  if (address == Address{}) {
    return std::unexpected(SignerError::kZeroAddressForbidden);
  }
  return address;
}

[[nodiscard]] bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

[[nodiscard]] bool is_lower_hex(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string address_text(const Address& address) { return records::hex_text(address); }

std::string checksummed_address_text(const Address& address) {
  std::string digits = hex_encode(address.bytes);
  const Bytes32 hash = keccak256(digits);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const std::uint8_t byte = hash.bytes[i / 2];
    const std::uint8_t nibble = i % 2 == 0 ? byte >> 4 : byte & 0x0f;
    if (digits[i] >= 'a' && nibble >= 8) digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
  }
  return "0x" + digits;
}

SignerResult<Address> parse_lowercase_address(std::string_view text) {
  SignerResult<Address> address = decode_address(text);
  if (address && address_text(*address) != text) {
    return std::unexpected(SignerError::kNoncanonicalAddress);
  }
  return address;
}

SignerResult<Address> parse_address(std::string_view text) { return decode_address(text); }

std::optional<Address> parse_checksummed_address(std::string_view text) {
  Address address;
  if (!text.starts_with("0x") || !hex_decode_exact(text.substr(2), address.bytes)) {
    return std::nullopt;
  }
  if (checksummed_address_text(address) != text) return std::nullopt;
  return address;
}

SignerResult<U256> parse_decimal_u256(std::string_view text) {
  // Every byte is checked before any arithmetic, so a malformed text is always reported as
  // malformed, never as too large.
  if (text.empty() || !std::ranges::all_of(text, is_digit) || (text.size() > 1 && text[0] == '0')) {
    return std::unexpected(SignerError::kInvalidDecimalInteger);
  }
  // Read up to 19 digits at a time: value = value * 10^n + chunk.
  U256 value;
  while (!text.empty()) {
    const std::size_t take = std::min<std::size_t>(text.size(), 19);
    std::uint64_t chunk = 0;
    std::uint64_t scale = 1;
    for (const char c : text.substr(0, take)) {
      chunk = chunk * 10 + static_cast<std::uint64_t>(c - '0');
      scale *= 10;
    }
    const std::optional<U256> next = value.checked_mul_add(scale, chunk);
    if (!next) return std::unexpected(SignerError::kIntegerOutOfRange);
    value = *next;
    text.remove_prefix(take);
  }
  return value;
}

SignerResult<U256> parse_intent_decimal(std::string_view text) {
  if (text.size() > kMaxIntentDecimalSize) return std::unexpected(SignerError::kIntegerOutOfRange);
  return parse_decimal_u256(text);
}

std::string group_id_text(const Bytes32& group_id) { return records::hex_text(group_id); }

SignerResult<Bytes32> parse_lowercase_group_id(std::string_view text) {
  Bytes32 group_id;
  if (!hex_decode_exact(text, group_id.bytes)) return std::unexpected(SignerError::kInvalidGroup);
  if (group_id_text(group_id) != text) {
    return std::unexpected(SignerError::kNoncanonicalGroup);
  }
  return group_id;
}

bool is_canonical_operation_id(std::string_view text) noexcept {
  // Any UUID spelling other than the lowercase hyphenated one would fail the comparison with
  // its own hyphenated lowercase form, so checking that form directly decides the same texts.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  const bool known_version = text[14] >= '1' && text[14] <= '5';
  const bool rfc4122_variant = std::string_view("89ab").find(text[19]) != std::string_view::npos;
  return known_version && rfc4122_variant;
}

}  // namespace orvex::signer
