#include "signer/ecdsa.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "signer/hash.h"
#include "signer/random.h"

namespace orvex::signer {
namespace {

// One context for the whole process. Randomising it blinds the secret-dependent steps of key
// and signature generation against side channels; after that, signing and verifying only read
// it, which is what makes sharing it between threads safe. It is never destroyed, so no
// thread can find it gone during exit.
const secp256k1_context* context() {
  static const secp256k1_context* const shared = [] {
    secp256k1_context* made = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<std::uint8_t, 32> seed;
    fill_random(seed);
    const int randomised = made != nullptr ? secp256k1_context_randomize(made, seed.data()) : 0;
    records::wipe_bytes(seed.data(), seed.size());
    if (randomised != 1) {
      std::fputs("orvex: cannot set up secp256k1 signing; stopping\n", stderr);
      std::abort();
    }
    return made;
  }();
  return shared;
}

// The 65-byte uncompressed form less its 0x04 tag.
PublicKey serialize(const secp256k1_pubkey& key) {
  std::array<std::uint8_t, 65> serialized;
  std::size_t length = serialized.size();
  secp256k1_ec_pubkey_serialize(context(), serialized.data(), &length, &key,
                                SECP256K1_EC_UNCOMPRESSED);
  PublicKey result;
  std::copy(serialized.begin() + 1, serialized.end(), result.begin());
  return result;
}

}  // namespace

bool is_valid_secret_key(const SecretKey& key) noexcept {
  return secp256k1_ec_seckey_verify(context(), key.bytes().data()) == 1;
}

SecretKey generate_secret_key() {
  // A draw is invalid only with probability about 2^-128; drawing again keeps the key uniform.
  SecretKey key;
  do {
    fill_random(key.mutable_bytes());
  } while (!is_valid_secret_key(key));
  return key;
}

std::optional<PublicKey> public_key_of(const SecretKey& key) {
  secp256k1_pubkey parsed;
  if (secp256k1_ec_pubkey_create(context(), &parsed, key.bytes().data()) != 1) return std::nullopt;
  return serialize(parsed);
}

Address address_of_public_key(const PublicKey& key) {
  const Bytes32 hash = keccak256(key);
  Address address;
  std::copy(hash.bytes.end() - address.bytes.size(), hash.bytes.end(), address.bytes.begin());
  return address;
}

std::optional<Address> address_of(const SecretKey& key) {
  const std::optional<PublicKey> public_key = public_key_of(key);
  if (!public_key) return std::nullopt;
  return address_of_public_key(*public_key);
}

std::optional<RecoverableSignature> sign_recoverable(const SecretKey& key, const Bytes32& digest) {
  secp256k1_ecdsa_recoverable_signature signature;
  // Null nonce function and data: the library's RFC 6979 nonce without extra entropy.
  if (secp256k1_ecdsa_sign_recoverable(context(), &signature, digest.bytes.data(), key.bytes().data(),
                                       nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  std::array<std::uint8_t, 64> compact;
  int recovery_id = -1;
  secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), compact.data(), &recovery_id,
                                                          &signature);
  return detail::from_compact(compact, recovery_id);
}

std::optional<PublicKey> recover_public_key(const Bytes32& digest, const Bytes32& r,
                                            const Bytes32& s, std::uint8_t parity) {
  if (parity > 1) return std::nullopt;
  std::array<std::uint8_t, 64> compact;
  std::ranges::copy(r.bytes, compact.begin());
  std::ranges::copy(s.bytes, compact.begin() + 32);
  secp256k1_ecdsa_recoverable_signature signature;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &signature, compact.data(),
                                                          parity) != 1) {
    return std::nullopt;
  }
  secp256k1_pubkey recovered;
  if (secp256k1_ecdsa_recover(context(), &recovered, &signature, digest.bytes.data()) != 1) {
    return std::nullopt;
  }
  return serialize(recovered);
}

bool is_high_s(const Bytes32& s) noexcept {
  // Half the secp256k1 group order, rounded down, big-endian.
  static constexpr std::array<std::uint8_t, 32> kHalfOrder = {
      0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0x5d, 0x57, 0x6e, 0x73, 0x57, 0xa4, 0x50, 0x1d, 0xdf, 0xe9, 0x2f, 0x46, 0x68, 0x1b, 0x20, 0xa0};
  return std::ranges::lexicographical_compare(kHalfOrder, s.bytes);
}

namespace detail {

std::optional<RecoverableSignature> from_compact(std::span<const std::uint8_t, 64> compact,
                                                 int recovery_id) {
  // Ids 2 and 3 say that r is the nonce point's x coordinate minus the group order; the
  // signature text has no room for that, so such a signature is a failure, not parity 0 or 1.
  if (recovery_id != 0 && recovery_id != 1) return std::nullopt;
  RecoverableSignature result;
  std::copy(compact.begin(), compact.begin() + 32, result.r.bytes.begin());
  std::copy(compact.begin() + 32, compact.end(), result.s.bytes.begin());
  result.parity = static_cast<std::uint8_t>(recovery_id);
  return result;
}

}  // namespace detail

std::string signature_text(const RecoverableSignature& signature, std::uint8_t v_base) {
  std::array<std::uint8_t, 65> bytes;
  std::ranges::copy(signature.r.bytes, bytes.begin());
  std::ranges::copy(signature.s.bytes, bytes.begin() + 32);
  bytes[64] = static_cast<std::uint8_t>(v_base + signature.parity);
  return hex_prefixed(bytes);
}

}  // namespace orvex::signer
