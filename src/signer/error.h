// The signer's failures. Each has one fixed lower-case text: the wallet core shows some of them
// and passes others on unchanged as error codes, so a text, once written here, never changes.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string_view>

namespace orvex::signer {

enum class SignerError : std::uint8_t {
  kInvalidAddress,         // "invalid address"
  kZeroAddressForbidden,   // "zero address forbidden"
  kNoncanonicalAddress,    // "noncanonical address"
  kInvalidDecimalInteger,  // "invalid decimal integer"
  kIntegerOutOfRange,      // "integer out of range"
  kInvalidGroup,           // "invalid group"
  kNoncanonicalGroup,      // "noncanonical group"
  kInvalidTimestamp,       // "invalid timestamp"
};

template <class T>
using SignerResult = std::expected<T, SignerError>;

// The fixed text of `error` (static storage; never empty).
std::string_view signer_error_text(SignerError error) noexcept;

// Writes the text; lets tests and diagnostics print an error.
std::ostream& operator<<(std::ostream& out, SignerError error);

}  // namespace orvex::signer
