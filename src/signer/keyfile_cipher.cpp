#include "signer/keyfile_cipher.h"

#include <algorithm>
#include <exception>
#include <new>

#include <cryptopp/aes.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/scrypt.h>

#include "records/json.h"
#include "signer/ecdsa.h"
#include "signer/hash.h"
#include "signer/random.h"

namespace orvex::signer {
namespace {

constexpr std::size_t kAesKeySize = 16;

const CryptoPP::byte* as_bytes(std::string_view text) noexcept {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

// AES-128-CTR with the first half of the derived key. The counter mode is its own inverse, so
// one function both encrypts and decrypts. The library's key schedule lives in its own wiping
// blocks and is zeroed when `cipher` ends.
void apply_ctr(std::span<const std::uint8_t, kDerivedKeySize> derived_key, const Iv& iv,
               std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption cipher;
  cipher.SetKeyWithIV(derived_key.data(), kAesKeySize, iv.data(), iv.size());
  cipher.ProcessData(out.data(), in.data(), in.size());
}

// A version 4 UUID in lowercase hyphenated form. The key file's `id` only names the file; it
// carries no meaning for the wallet.
std::string random_uuid() {
  std::array<std::uint8_t, 16> bytes;
  fill_random(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  const std::string digits = hex_encode(bytes);
  return digits.substr(0, 8) + '-' + digits.substr(8, 4) + '-' + digits.substr(12, 4) + '-' +
         digits.substr(16, 4) + '-' + digits.substr(20);
}

}  // namespace

std::optional<SecretBytes> derive_key_file_key(std::string_view password,
                                               std::span<const std::uint8_t> salt,
                                               const ScryptCost& cost) {
  SecretBytes derived(kDerivedKeySize);
  try {
    CryptoPP::Scrypt scrypt;
    scrypt.DeriveKey(derived.mutable_bytes().data(), derived.size(), as_bytes(password),
                     password.size(), salt.data(), salt.size(), cost.n, cost.r, cost.p);
  } catch (const CryptoPP::Exception&) {
    return std::nullopt;  // a cost the algorithm refuses
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a cost whose memory (128 * r * n bytes) cannot be had
  }
  return derived;
}

Bytes32 key_file_mac(std::span<const std::uint8_t, kDerivedKeySize> derived_key,
                     std::span<const std::uint8_t> ciphertext) {
  // The authenticated input holds half of the derived key, so it lives in wiping storage.
  SecretBytes input(kDerivedKeySize / 2 + ciphertext.size());
  const auto second_half = derived_key.subspan(kDerivedKeySize / 2);
  std::ranges::copy(second_half, input.mutable_bytes().begin());
  std::ranges::copy(ciphertext, input.mutable_bytes().begin() + second_half.size());
  return keccak256(input.bytes());
}

std::optional<SecretBytes> decrypt_key_file(std::string_view password,
                                            std::span<const std::uint8_t> salt,
                                            const ScryptCost& cost, const Iv& iv,
                                            std::span<const std::uint8_t> ciphertext,
                                            const Bytes32& mac) {
  const std::optional<SecretBytes> derived = derive_key_file_key(password, salt, cost);
  if (!derived) return std::nullopt;
  const auto derived_key = derived->bytes().first<kDerivedKeySize>();
  // A comparison that stops at the first differing byte would tell an attacker who can
  // submit forged files how much of a guessed code was right.
  const Bytes32 expected = key_file_mac(derived_key, ciphertext);
  if (!CryptoPP::VerifyBufsEqual(expected.bytes.data(), mac.bytes.data(), mac.bytes.size())) {
    return std::nullopt;
  }
  SecretBytes plain(ciphertext.size());
  apply_ctr(derived_key, iv, ciphertext, plain.mutable_bytes());
  return plain;
}

std::optional<CreatedKeyFile> create_key_file_text(std::string_view password) {
  CreatedKeyFile created{generate_secret_key(), {}};
  std::array<std::uint8_t, kSaltSize> salt;
  Iv iv;
  fill_random(salt);
  fill_random(iv);

  const std::optional<SecretBytes> derived = derive_key_file_key(password, salt, kKeyFileScryptCost);
  if (!derived) return std::nullopt;
  const auto derived_key = derived->bytes().first<kDerivedKeySize>();
  std::array<std::uint8_t, SecretKey::kSize> ciphertext;
  apply_ctr(derived_key, iv, created.key.bytes(), ciphertext);
  const Bytes32 mac = key_file_mac(derived_key, ciphertext);

  std::string& out = created.text;
  out.push_back('{');
  records::write_u64_field(out, "version", 3);
  records::write_string_field(out, "id", random_uuid());
  records::begin_member(out, "crypto");
  out.push_back('{');
  records::write_string_field(out, "cipher", "aes-128-ctr");
  records::begin_member(out, "cipherparams");
  out.push_back('{');
  records::write_string_field(out, "iv", hex_encode(iv));
  out.push_back('}');
  records::write_string_field(out, "ciphertext", hex_encode(ciphertext));
  records::write_string_field(out, "kdf", "scrypt");
  records::begin_member(out, "kdfparams");
  out.push_back('{');
  records::write_u64_field(out, "dklen", kDerivedKeySize);
  records::write_u64_field(out, "n", kKeyFileScryptCost.n);
  records::write_u64_field(out, "p", kKeyFileScryptCost.p);
  records::write_u64_field(out, "r", kKeyFileScryptCost.r);
  records::write_string_field(out, "salt", hex_encode(salt));
  out.push_back('}');
  records::write_string_field(out, "mac", hex_encode(mac.bytes));
  out.push_back('}');
  out.push_back('}');
  return created;
}

}  // namespace orvex::signer
