#include "signer/error.h"

#include <ostream>

namespace orvex::signer {

// The one place where the texts are written. No default branch: a new error without a text
// fails to compile under -Wswitch.
std::string_view signer_error_text(SignerError error) noexcept {
  switch (error) {
    case SignerError::kInvalidAddress: return "invalid address";
    case SignerError::kZeroAddressForbidden: return "zero address forbidden";
    case SignerError::kNoncanonicalAddress: return "noncanonical address";
    case SignerError::kInvalidDecimalInteger: return "invalid decimal integer";
    case SignerError::kIntegerOutOfRange: return "integer out of range";
    case SignerError::kInvalidGroup: return "invalid group";
    case SignerError::kNoncanonicalGroup: return "noncanonical group";
    case SignerError::kInvalidTimestamp: return "invalid timestamp";
  }
  // Only a value cast from outside the enumeration reaches this.
  return "unknown signer error";
}

std::ostream& operator<<(std::ostream& out, SignerError error) {
  return out << signer_error_text(error);
}

}  // namespace orvex::signer
