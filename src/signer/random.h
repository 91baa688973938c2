// The operating system's random source: key material, salts and random names come from here.
#pragma once

#include <cstdint>
#include <span>

namespace orvex::signer {

// Fills `out` with bytes from the kernel's random source (getrandom, which blocks only until
// the source is first seeded at boot). It cannot fail: if the source is unavailable the
// program stops after one line on standard error, because a key or salt made from anything
// weaker must never be written.
void fill_random(std::span<std::uint8_t> out) noexcept;

}  // namespace orvex::signer
