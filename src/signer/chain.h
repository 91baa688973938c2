// The one chain the signers sign for and the journal names.
#pragma once

#include <cstdint>

namespace orvex::signer {

inline constexpr std::uint64_t kOrvexChainId = 263031;

}  // namespace orvex::signer
