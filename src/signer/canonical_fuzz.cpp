// Feeds arbitrary text to the canonical parsers. Besides crashes and sanitizer reports it checks
// the promise of canonical forms: whatever a parser accepts is exactly the text that its value
// is written back as, and the strict and plain decimal readers agree wherever both apply.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signer/canonical.h"

using namespace orvex::signer;

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

// Milliseconds of 0000-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z, widened by the largest
// offset a text can carry.
constexpr std::int64_t kEarliest = -62'167'219'200'000 - 86'400'000;
constexpr std::int64_t kLatest = 253'402'300'799'999 + 86'400'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const SignerResult<U256> plain = parse_decimal_u256(text);
  const SignerResult<U256> intent = parse_intent_decimal(text);
  if (plain) require(plain->to_decimal() == text);
  if (text.size() <= 78) {
    require(plain == intent);
  } else {
    require(!intent && intent.error() == SignerError::kIntegerOutOfRange);
  }

  const SignerResult<std::int64_t> millis = parse_rfc3339_millis(text);
  if (millis) require(text.size() <= 50 && *millis >= kEarliest && *millis <= kLatest);

  if (const SignerResult<Address> address = parse_lowercase_address(text)) {
    require(address_text(*address) == text && parse_address(text) == address);
  }
  if (const std::optional<Address> address = parse_checksummed_address(text)) {
    require(checksummed_address_text(*address) == text);
  }
  if (const SignerResult<Bytes32> group = parse_lowercase_group_id(text)) {
    require(group_id_text(*group) == text);
  }
  if (is_canonical_operation_id(text)) require(text.size() == 36);
  return 0;
}
