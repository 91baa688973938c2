/*
 * Pairs a SecretKey with its address and a holds_key_ flag that decides whether signing is
 * allowed. Both move operations hand the flag over and clear it in the source, and both wipes
 * clear it, so sign_digest refuses after any of them.
 */
#include "signer/wallet_signer.h"

#include <utility>

namespace orvex::signer {

std::optional<WalletSigner> WalletSigner::from_secret_key(SecretKey&& key) {
  // Moving into a local first means the caller's key is emptied on the failing return as well as
  // the successful one.
  SecretKey owned(std::move(key));
  const std::optional<Address> address = address_of(owned);
  if (!address) return std::nullopt;  // `owned` zeroes itself on the way out
  return WalletSigner(std::move(owned), *address);
}

WalletSigner::WalletSigner(SecretKey&& key, const Address& address) noexcept
    : key_(std::move(key)), address_(address), holds_key_(true) {}

WalletSigner::WalletSigner(WalletSigner&& other) noexcept
    : key_(std::move(other.key_)),
      address_(other.address_),
      holds_key_(std::exchange(other.holds_key_, false)) {}

WalletSigner& WalletSigner::operator=(WalletSigner&& other) noexcept {
  if (this != &other) {
    key_ = std::move(other.key_);
    address_ = other.address_;
    holds_key_ = std::exchange(other.holds_key_, false);
  }
  return *this;
}

std::optional<RecoverableSignature> WalletSigner::sign_digest(const Bytes32& digest) const {
  // The flag, not the bytes, decides: after wipe_to_scalar_one the bytes are a valid scalar, yet
  // nothing is signed.
  if (!holds_key_) return std::nullopt;
  return sign_recoverable(key_, digest);
}

void WalletSigner::wipe() noexcept {
  key_.wipe();
  holds_key_ = false;
}

void WalletSigner::wipe_to_scalar_one() noexcept {
  key_.wipe();
  // Setting only the last byte makes the big-endian value exactly 1.
  key_.mutable_bytes()[SecretKey::kSize - 1] = 1;
  holds_key_ = false;
}

}  // namespace orvex::signer
