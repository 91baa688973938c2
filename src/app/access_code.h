// The access code a user types on the log-in screen, as the challenge request carries it.
//
// The owner of an organisation hands the code out as 32 hexadecimal digits; people paste it
// from mail and chats, so white space around it and upper-case letters are accepted, while
// anything else is refused here before a request is sent.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "records/secret.h"

namespace orvex::app {

// The number of hexadecimal digits of an access code.
inline constexpr std::size_t kAccessCodeDigits = 32;

// Why an access code was refused: it is not 32 hexadecimal digits after trimming.
struct InvalidAccessCode {};

// Takes the code as the page sent it (none for an absent or null argument).
// Returns none when there is no code to send (absent, empty, or only Unicode white space);
// otherwise the code trimmed of Unicode white space with A-F turned into a-f, in wiping storage.
// Errors: InvalidAccessCode when the trimmed text is not exactly 32 bytes each an ASCII
// hexadecimal digit (any other length or character, including non-ASCII digits).
std::expected<std::optional<records::SecretString>, InvalidAccessCode> normalize_access_code(
    std::optional<std::string_view> code);

}  // namespace orvex::app
