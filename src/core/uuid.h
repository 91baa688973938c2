// Random identifiers: the wallet-core instance id, log-in attempt ids and product-token
// operation ids.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvex::core {

// Takes 16 bytes; sets the version nibble (byte 6) to 4 and the variant bits (byte 8) to 10, and
// returns the 36-character lowercase hyphenated text (groups of 8, 4, 4, 4 and 12 digits).
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

// A new version-4 UUID from the system's random source, as uuid_v4_text writes it. A failing
// random source stops the program (signer::fill_random): an id from anything weaker could
// repeat an operation id.
std::string new_uuid_text();

}  // namespace orvex::core
