// The one chain the signers sign for and the journal names.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvex::signer {

inline constexpr std::uint64_t kOrvexChainId = 263031;

// The chain id as the older route's journal and profiles write it: decimal digits in a JSON
// string.
inline constexpr std::string_view kOrvexChainIdText = "263031";

namespace chain_detail {
[[nodiscard]] constexpr bool decimal_text_is(std::string_view text, std::uint64_t value) {
  std::uint64_t parsed = 0;
  for (const char c : text) parsed = parsed * 10 + static_cast<std::uint64_t>(c - '0');
  return !text.empty() && text.front() != '0' && parsed == value;
}
}  // namespace chain_detail
static_assert(chain_detail::decimal_text_is(kOrvexChainIdText, kOrvexChainId),
              "the chain id's text must name the chain id");

}  // namespace orvex::signer
