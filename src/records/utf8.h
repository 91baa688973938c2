// UTF-8 well-formedness, for texts that arrive without passing the strict reader (values
// already parsed by another library) and for the writers' debug checks.
#pragma once

#include <string_view>

namespace orvex::records {

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace orvex::records
