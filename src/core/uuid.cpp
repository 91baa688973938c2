/*
 * Formats 16 bytes as version-4 UUID text; new_uuid_text feeds it fresh random bytes.
 */
#include "core/uuid.h"

#include <span>

#include "signer/random.h"

namespace orvex::core {

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
  // Keeps the low nibble and sets the high one to 4: 0xAB becomes 0x4B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Keeps the six low bits and sets the top two to 10: 0xFF becomes 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::string new_uuid_text() {
  std::array<std::uint8_t, 16> bytes{};
  signer::fill_random(std::span<std::uint8_t>(bytes));
  return uuid_v4_text(bytes);
}

}  // namespace orvex::core
