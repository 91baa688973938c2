// The unlocked wallet key. It is the only form in which the key leaves the key-file code: the
// bytes stay inside, and callers get the address and signatures made with it.
#pragma once

#include <optional>

#include "signer/bytes.h"
#include "signer/ecdsa.h"
#include "signer/secret_key.h"

namespace orvex::signer {

// A secp256k1 secret key that is a valid scalar, and its address. Move-only; the key bytes are
// zeroed when the object ends, when it is moved from, and by either wipe. A wiped signer signs
// nothing.
class WalletSigner {
 public:
  // Takes a secret key (its bytes are moved in; the source is left zeroed).
  // Returns the signer with the key's address, or none when the key is zero or not below the
  // group order.
  [[nodiscard]] static std::optional<WalletSigner> from_secret_key(SecretKey&& key);

  WalletSigner(WalletSigner&& other) noexcept;
  WalletSigner& operator=(WalletSigner&& other) noexcept;
  WalletSigner(const WalletSigner&) = delete;
  WalletSigner& operator=(const WalletSigner&) = delete;
  ~WalletSigner() = default;  // SecretKey zeroes its bytes

  // The 20-byte address of the key. Unchanged by the wipes.
  const Address& address() const noexcept { return address_; }

  // Takes a 32-byte digest; returns its recoverable signature (RFC 6979 nonce, low s), or none
  // when the signer was wiped or moved from, or when the signature would carry a recovery id
  // that a 65-byte signature cannot express.
  [[nodiscard]] std::optional<RecoverableSignature> sign_digest(const Bytes32& digest) const;

  // Zeroes the key bytes now. The signer signs nothing afterwards.
  void wipe() noexcept;

  // Overwrites the key bytes in place first with zeros and then with the scalar value 1, so
  // the object still holds a valid scalar until the holder replaces it (the wallet core's
  // lock). The signer signs nothing afterwards: the value 1 is a placeholder, not a key.
  void wipe_to_scalar_one() noexcept;

 private:
  WalletSigner(SecretKey&& key, const Address& address) noexcept;

  SecretKey key_;
  Address address_{};
  bool holds_key_ = false;
};

}  // namespace orvex::signer
