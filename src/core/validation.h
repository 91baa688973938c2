// The shared rules the wallet core checks amounts, labels, recipient lists and settlement
// groups with. All are pure: they read their inputs, change nothing and give a value or a code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "records/profile.h"
#include "records/route.h"
#include "signer/private_transfer.h"

namespace orvex::core {

inline constexpr std::size_t kMaxLabelChars = 100;
inline constexpr std::size_t kMaxRecipients = 1000;
inline constexpr std::size_t kMaxAmountTextBytes = 100;
inline constexpr std::string_view kGroupTokenSymbol = "ZRP";
inline constexpr std::uint8_t kGroupTokenDecimals = 18;

// Takes any bytes; returns the text without characters of the Unicode White_Space property at
// either end (people paste addresses and codes from chats and documents, which bring
// non-breaking and ideographic spaces and line separators along). A malformed UTF-8 sequence is
// not white space: trimming stops there, and the caller's own check refuses the text.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

// True when `text` is well-formed UTF-8 of at most 100 characters (Unicode scalar values), none
// of them a control character (U+0000 to U+001F, U+007F to U+009F). The empty text is valid.
bool is_valid_label(std::string_view text) noexcept;

// Takes a recipients list; succeeds when it has at most 1000 entries, each with a canonical
// lowercase non-zero address, a valid label and an address no earlier entry has.
// Errors: kProfileLimit (more than 1000 entries; no entry is looked at); the text of
// signer::parse_lowercase_address for the first bad address; kInvalidRecipients (a bad label or
// a repeated address).
CoreStatus validate_recipient_list(const std::vector<records::Recipient>& recipients);

// Takes a settlement group; succeeds when its id is a canonical group id, its forwarder, token
// and store canonical addresses, forwarder and token differ, decimals is 18, the symbol "ZRP",
// the name a valid label, and its recipients list (when present) valid and without the
// forwarder.
// Errors, in this order: the texts of signer::parse_lowercase_group_id (id) and of
// signer::parse_lowercase_address (forwarder, token, store); kInvalidGroup; the codes of
// validate_recipient_list; kInvalidRecipients (the forwarder is a recipient).
CoreStatus validate_group(const records::Group& group);

// No list allows every address; otherwise `address` must equal an entry's address byte for
// byte (so an empty list allows none).
bool is_recipient_allowed(const std::optional<std::vector<records::Recipient>>& recipients,
                          std::string_view address) noexcept;

// An amount in base units and its normalised decimal text.
struct DecimalAmount {
  std::string base_units;  // decimal digits of the integer value, no leading zeros
  std::string normalised;  // integer part without leading zeros, fraction without trailing zeros

  bool operator==(const DecimalAmount&) const = default;
};

// Takes a decimal text such as "001.500" and the token's number of decimals.
// Returns the base units and the normalised text (with 4 decimals: "15000" and "1.5").
// Errors: kInvalidAmount (not 1 to 100 bytes; not digits with at most one "."; an empty
// integer part; a fraction empty or longer than `decimals`; a zero value); the texts of
// signer::parse_intent_decimal for a value of more than 78 digits or of 2^256 or more.
CoreResult<DecimalAmount> parse_decimal_amount(std::string_view text, std::uint8_t decimals);

// The private-transfer signer's inputs for a prepared transfer of `group`: the profile {chain
// id, group id, forwarder, token, the prepared recipient as the only allowed recipient} and the
// intent {recipient, amount, nonce, deadline (empty when absent), gas}. Checks nothing: the
// signer's own checks decide whether they are acceptable.
std::pair<signer::PrivateProfile, signer::PrivateIntent> build_private_signing_inputs(
    const records::Prepared& prepared, const records::Group& group);

}  // namespace orvex::core
