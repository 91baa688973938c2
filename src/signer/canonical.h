// Canonical text forms. Everything that is signed, stored or compared arrives as text; these
// parsers accept exactly one spelling per value, so two texts that would decode to the same
// value are never both accepted and the text that was checked is the text that is signed or
// stored. Two families:
//  - strict (parse_lowercase_address, parse_intent_decimal, parse_lowercase_group_id,
//    is_canonical_operation_id, parse_rfc3339_millis): the wallet core and most signers;
//  - plain (parse_address, parse_decimal_u256): the general private-transfer signer, which
//    accepts upper-case address digits and decimals longer than 78 bytes up to their overflow.
// All functions are pure and safe from any thread. The first failing check decides the error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "signer/bytes.h"
#include "signer/error.h"
#include "signer/u256.h"

namespace orvex::signer {

// Returns "0x" and 40 lowercase hexadecimal digits: the stored and signed form of an address.
std::string address_text(const Address& address);

// Returns the mixed-case checksummed text of an address: "0x" and 40 digits, where a letter is
// upper case when the matching nibble of Keccak-256 of the 40 lowercase digits is 8 or more.
std::string checksummed_address_text(const Address& address);

// Takes text; returns the address when the text is exactly 42 bytes, "0x" (lower-case x) and
// 40 lowercase hexadecimal digits, not all zero.
// Errors, checked in this order: kInvalidAddress (length, prefix or a non-hexadecimal digit),
// kZeroAddressForbidden, kNoncanonicalAddress (any upper-case digit).
[[nodiscard]] SignerResult<Address> parse_lowercase_address(std::string_view text);

// As parse_lowercase_address without the case rule: upper-case digits are accepted.
// Errors: kInvalidAddress, kZeroAddressForbidden.
[[nodiscard]] SignerResult<Address> parse_address(std::string_view text);

// Takes text; returns the address when the text is "0x" (lower-case x) and 40 hexadecimal
// digits equal byte for byte to checksummed_address_text of that address. The zero address is
// accepted. Any failure is only a failure: callers report their own code.
[[nodiscard]] std::optional<Address> parse_checksummed_address(std::string_view text);

// Takes text; returns its value when it is at most 78 bytes of decimal digits without a leading
// zero ("0" alone is zero) and below 2^256.
// Errors, in this order: kIntegerOutOfRange (more than 78 bytes, whatever they are),
// kInvalidDecimalInteger (empty, any byte outside 0-9, a leading zero), kIntegerOutOfRange
// (a 78-digit value of 2^256 or more).
[[nodiscard]] SignerResult<U256> parse_intent_decimal(std::string_view text);

// As parse_intent_decimal with no length cap of its own: any length of digits is read, and a
// value of 2^256 or more gives kIntegerOutOfRange.
// Errors, in this order: kInvalidDecimalInteger, kIntegerOutOfRange.
[[nodiscard]] SignerResult<U256> parse_decimal_u256(std::string_view text);

// Returns "0x" and 64 lowercase hexadecimal digits: the stored form of a group id.
std::string group_id_text(const Bytes32& group_id);

// Takes text; returns the 32 bytes when the text is "0x" and 64 lowercase hexadecimal digits.
// The all-zero group id is accepted.
// Errors, in this order: kInvalidGroup (not 64 hexadecimal digits after an optional "0x" or
// "0X"), kNoncanonicalGroup (no prefix, the prefix "0X", or any upper-case digit).
[[nodiscard]] SignerResult<Bytes32> parse_lowercase_group_id(std::string_view text);

// Takes text; returns true only for a lowercase hyphenated UUID (8-4-4-4-12 digits) of version
// 1 to 5 and of the RFC 4122 variant (digit 19 one of 8, 9, a, b). Never an error.
[[nodiscard]] bool is_canonical_operation_id(std::string_view text) noexcept;

// Takes an RFC 3339 date-time of at most 50 bytes; returns the instant as milliseconds since
// 1970-01-01T00:00:00Z, truncated toward zero. The separator between date and time may be any
// one byte; the fraction is optional (digits after the ninth are ignored); the offset is "Z",
// "z" or +hh:mm / -hh:mm and is required. A second of 60 is accepted only where the instant in
// UTC is 23:59:60 on the last day of a month, and is read as 23:59:59.999999999.
// Errors: kInvalidTimestamp for anything else.
[[nodiscard]] SignerResult<std::int64_t> parse_rfc3339_millis(std::string_view text);

}  // namespace orvex::signer
