/*
 * Checks labels, recipient lists, settlement groups and amount texts, and trims Unicode white
 * space. The UTF-8 walks rely on records::utf8_sequence_length, where 0 marks a malformed
 * sequence, and decode_exact turns a candidate sequence into a code point. validate_group builds
 * on validate_recipient_list and is_recipient_allowed.
 */
#include "core/validation.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "records/utf8.h"
#include "signer/canonical.h"

namespace orvex::core {

namespace {

// True for the empty text, so callers test emptiness themselves.
bool is_ascii_digits(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Returns an empty view when every digit is zero: "000" gives "", "007" gives "7".
std::string_view strip_leading_zeros(std::string_view digits) noexcept {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : digits.substr(first);
}

// Only the parser's error is kept; the parsed address is dropped.
CoreStatus address_status(std::string_view text) {
  if (auto address = signer::parse_lowercase_address(text); !address) {
    return std::unexpected(CoreError(address.error()));
  }
  return {};
}

// The code points of the Unicode White_Space property.
bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point of the well-formed sequence of exactly `length` bytes at the start of `text`,
// or none.
std::optional<char32_t> decode_exact(std::string_view text, std::size_t length) noexcept {
  // A length of 0 is what utf8_sequence_length gives for a malformed sequence, so it yields none
  // here.
  if (text.size() < length || length == 0) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (length == 1) {
    if (byte(0) >= 0x80) return std::nullopt;
    return static_cast<char32_t>(byte(0));
  }
  // Guards the trailing walk in trim, which guesses the length by counting continuation bytes:
  // lead E3 with one continuation byte is not a two-byte sequence, so none.
  if (records::utf8_sequence_length(text) != length) return std::nullopt;
  // The lead mask keeps the payload bits, 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4: E3 80 80
  // gives 3, then 0xC0, then 0x3000.
  char32_t value = byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  return value;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead < 0x80 ? 1 : records::utf8_sequence_length(text);
    const auto c = decode_exact(text, length);
    if (!c || !is_unicode_white_space(*c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    // The last sequence starts at the last byte that is not a continuation byte.
    std::size_t length = 1;
    // Stops after at most four bytes or at the start of the text; a run of stray continuation
    // bytes then fails to decode and ends the trim.
    while (length < 4 && length < text.size() &&
           (static_cast<unsigned char>(text[text.size() - length]) & 0xC0) == 0x80) {
      ++length;
    }
    const auto c = decode_exact(text.substr(text.size() - length), length);
    if (!c || !is_unicode_white_space(*c)) break;
    text.remove_suffix(length);
  }
  return text;
}

bool is_valid_label(std::string_view text) noexcept {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    // Tested before each character is read, so exactly 100 characters pass and a 101st returns
    // false.
    if (characters == kMaxLabelChars) return false;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      if (lead < 0x20 || lead == 0x7F) return false;
      ++i;
      continue;
    }
    const std::size_t length = records::utf8_sequence_length(text.substr(i));
    if (length == 0) return false;
    // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
    if (lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    i += length;
  }
  return true;
}

CoreStatus validate_recipient_list(const std::vector<records::Recipient>& recipients) {
  if (recipients.size() > kMaxRecipients) {
    return std::unexpected(CoreError(WalletErrorCode::kProfileLimit));
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(recipients.size());
  for (const records::Recipient& recipient : recipients) {
    // An entry's address is judged before its label or repetition, so a bad address reports the
    // parser's text.
    if (auto checked = address_status(recipient.address); !checked) return checked;
    if (!is_valid_label(recipient.label) || !seen.insert(recipient.address).second) {
      return std::unexpected(CoreError(WalletErrorCode::kInvalidRecipients));
    }
  }
  return {};
}

CoreStatus validate_group(const records::Group& group) {
  if (auto id = signer::parse_lowercase_group_id(group.id); !id) {
    return std::unexpected(CoreError(id.error()));
  }
  for (const std::string* address : {&group.forwarder, &group.token, &group.store}) {
    if (auto checked = address_status(*address); !checked) return checked;
  }
  if (group.forwarder == group.token || group.decimals != kGroupTokenDecimals ||
      group.symbol != kGroupTokenSymbol || !is_valid_label(group.name)) {
    return std::unexpected(CoreError(WalletErrorCode::kInvalidGroup));
  }
  if (group.recipients.has_value()) {
    if (auto checked = validate_recipient_list(*group.recipients); !checked) return checked;
    // The forwarder executes the transfers; paying it would strand the tokens in the contract.
    if (is_recipient_allowed(group.recipients, group.forwarder)) {
      return std::unexpected(CoreError(WalletErrorCode::kInvalidRecipients));
    }
  }
  return {};
}

bool is_recipient_allowed(const std::optional<std::vector<records::Recipient>>& recipients,
                          std::string_view address) noexcept {
  if (!recipients.has_value()) return true;
  return std::any_of(recipients->begin(), recipients->end(),
                     [&](const records::Recipient& entry) { return entry.address == address; });
}

CoreResult<DecimalAmount> parse_decimal_amount(std::string_view text, std::uint8_t decimals) {
  const auto invalid = [] { return std::unexpected(CoreError(WalletErrorCode::kInvalidAmount)); };
  if (text.empty() || text.size() > kMaxAmountTextBytes) return invalid();

  std::string_view integer = text;
  std::string_view fraction;
  // Splits at the first point; a second one lands in the fraction and fails the digit test, so
  // "1.2.3" is refused.
  if (const std::size_t point = text.find('.'); point != std::string_view::npos) {
    integer = text.substr(0, point);
    fraction = text.substr(point + 1);
    if (fraction.empty() || fraction.size() > decimals || !is_ascii_digits(fraction)) {
      return invalid();
    }
  }
  if (integer.empty() || !is_ascii_digits(integer)) return invalid();

  std::string_view whole = strip_leading_zeros(integer);
  if (whole.empty()) whole = "0";
  std::string digits(whole);
  digits.append(fraction);
  // Cannot underflow, because the fraction was limited to `decimals` digits. With 4 decimals,
  // "001.500" gives "1" + "500" + "0" = "15000".
  digits.append(decimals - fraction.size(), '0');
  // Leading zeros of the scaled value go too: "0.05" with 4 decimals gives "00500", then "500"; an
  // all-zero value leaves nothing and is refused.
  const std::string_view significant = strip_leading_zeros(digits);
  if (significant.empty()) return invalid();
  // Only the range verdict is used; the parsed value is dropped and base_units keeps the digit
  // text.
  if (auto value = signer::parse_intent_decimal(significant); !value) {
    return std::unexpected(CoreError(value.error()));
  }

  DecimalAmount amount;
  amount.base_units = std::string(significant);
  amount.normalised = std::string(whole);
  // Trailing fraction zeros are cut: "500" keeps "5", giving "1.5"; "000" keeps nothing, so no
  // point is written and "1.000" normalises to "1".
  const std::size_t kept = fraction.find_last_not_of('0');
  if (kept != std::string_view::npos) {
    amount.normalised.push_back('.');
    amount.normalised.append(fraction.substr(0, kept + 1));
  }
  return amount;
}

std::pair<signer::PrivateProfile, signer::PrivateIntent> build_private_signing_inputs(
    const records::Prepared& prepared, const records::Group& group) {
  // The group's own recipient list is not used; the single allowed recipient is the prepared one.
  signer::PrivateProfile profile{prepared.chain_id, group.id, group.forwarder, group.token,
                                 {prepared.recipient}};
  signer::PrivateIntent intent{prepared.recipient, prepared.amount, prepared.nonce,
                               prepared.deadline.value_or(std::string()), prepared.gas};
  return {std::move(profile), std::move(intent)};
}

}  // namespace orvex::core
