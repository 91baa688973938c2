/*
 * Normalizes a typed access code: absent or blank input means there is no code to send, and
 * otherwise the trimmed text must be exactly 32 ASCII hexadecimal digits, which are copied in
 * lower case into wiping storage.
 */
#include "app/access_code.h"

#include "core/validation.h"

namespace orvex::app {

std::expected<std::optional<records::SecretString>, InvalidAccessCode> normalize_access_code(
    std::optional<std::string_view> code) {
  if (!code) return std::optional<records::SecretString>{};
  const std::string_view trimmed = core::trim_unicode_white_space(*code);
  if (trimmed.empty()) return std::optional<records::SecretString>{};
  // This counts bytes, so a multibyte character takes up several places and cannot pass as one
  // digit.
  if (trimmed.size() != kAccessCodeDigits) return std::unexpected(InvalidAccessCode{});
  records::SecretString normalized;
  normalized.reserve(kAccessCodeDigits);
  for (const char c : trimmed) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!digit && !lower && !upper) return std::unexpected(InvalidAccessCode{});
    // Example: 'C' becomes 'c'; digits and a-f are copied unchanged.
    normalized.raw().push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return std::optional<records::SecretString>(std::move(normalized));
}

}  // namespace orvex::app
