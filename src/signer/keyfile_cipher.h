// The cryptography of the encrypted key file: scrypt key derivation, AES-128-CTR and the
// Keccak-256 authentication code, as the Web3 secret-storage version 3 format defines them.
//
// These functions work on the decoded values only; which parameters a key file may carry, and
// every message, are decided by the key-file code (keyfile.h). All of them are pure apart from
// the random draws of create_key_file_text, and safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "signer/bytes.h"
#include "signer/secret_key.h"

namespace orvex::signer {

// The scrypt cost of a key derivation.
struct ScryptCost {
  std::uint64_t n = 0;  // CPU and memory cost: a power of two above 1
  std::uint32_t r = 0;  // block size
  std::uint32_t p = 0;  // parallelisation
};

// The one cost this wallet writes and accepts.
inline constexpr ScryptCost kKeyFileScryptCost{8192, 8, 1};
// Length of the derived key: the first half is the AES-128 key, the second half keys the
// authentication code.
inline constexpr std::size_t kDerivedKeySize = 32;
inline constexpr std::size_t kSaltSize = 32;
inline constexpr std::size_t kIvSize = 16;

using Iv = std::array<std::uint8_t, kIvSize>;

// Takes a password (any bytes), a salt and a cost; returns the 32-byte scrypt output in wiping
// storage, or none when the cost is not one scrypt accepts (n zero or not a power of two, r or
// p zero or too large) or the memory it needs cannot be had.
[[nodiscard]]
std::optional<SecretBytes> derive_key_file_key(std::string_view password,
                                               std::span<const std::uint8_t> salt,
                                               const ScryptCost& cost);

// Takes a derived key and a ciphertext; returns Keccak-256 of the derived key's second half
// followed by the ciphertext.
Bytes32 key_file_mac(std::span<const std::uint8_t, kDerivedKeySize> derived_key,
                     std::span<const std::uint8_t> ciphertext);

// Takes a password and the decoded fields of a key file; returns the decrypted bytes (as many
// as the ciphertext has) in wiping storage, or none when the derivation fails or the
// authentication code does not match (a wrong password and damaged content look alike). The
// code is compared in constant time and the derived key is wiped before returning.
[[nodiscard]]
std::optional<SecretBytes> decrypt_key_file(std::string_view password,
                                            std::span<const std::uint8_t> salt,
                                            const ScryptCost& cost, const Iv& iv,
                                            std::span<const std::uint8_t> ciphertext,
                                            const Bytes32& mac);

// A freshly made key and the text of its key file.
struct CreatedKeyFile {
  SecretKey key;
  std::string text;
};

// Takes a password; draws a new valid secp256k1 key, a 32-byte salt, a 16-byte IV and a
// version 4 UUID from the system's random source and returns the key with the compact JSON
// text of its key file: version 3, the UUID as `id`, AES-128-CTR, scrypt with
// kKeyFileScryptCost and dklen 32, lowercase hexadecimal fields, no other keys. Returns none
// when the derivation fails.
[[nodiscard]] std::optional<CreatedKeyFile> create_key_file_text(std::string_view password);

}  // namespace orvex::signer
