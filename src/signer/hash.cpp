/*
 * Computes Keccak-256 through Crypto++ for byte spans and text, and builds the typed-data signing
 * digest by hashing a two-byte prefix followed by two 32-byte hashes.
 */
#include "signer/hash.h"

#include <algorithm>
#include <array>

#include <cryptopp/keccak.h>

namespace orvex::signer {

Bytes32 keccak256(std::span<const std::uint8_t> bytes) {
  // Proves at compile time that Final writes exactly the 32 bytes of a Bytes32.
  static_assert(CryptoPP::Keccak_256::DIGESTSIZE == sizeof(Bytes32::bytes));
  CryptoPP::Keccak_256 hash;
  hash.Update(bytes.data(), bytes.size());
  Bytes32 digest;
  hash.Final(digest.bytes.data());
  return digest;
}

Bytes32 keccak256(std::string_view text) {
  return keccak256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes32 eip712_digest(const Bytes32& domain_separator, const Bytes32& struct_hash) {
  // Bytes 0 and 1 are 0x19 0x01; the other 64 start zeroed and are overwritten below.
  std::array<std::uint8_t, 2 + 32 + 32> message{0x19, 0x01};
  std::ranges::copy(domain_separator.bytes, message.begin() + 2);
  std::ranges::copy(struct_hash.bytes, message.begin() + 2 + 32);
  return keccak256(message);
}

}  // namespace orvex::signer
