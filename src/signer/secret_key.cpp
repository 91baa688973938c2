/*
 * Moves key bytes between holders and wipes what they leave behind: a move hands the bytes over
 * and zeroes the source, and a SecretBytes buffer is zeroed before its memory is freed.
 */
#include "signer/secret_key.h"

#include <algorithm>
#include <utility>

namespace orvex::signer {

SecretKey::SecretKey(std::span<const std::uint8_t, kSize> bytes) noexcept {
  std::ranges::copy(bytes, bytes_.begin());
}

SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this guard, a self-move would wipe the key it just kept.
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}

SecretBytes::SecretBytes(std::size_t size)
    : data_(size == 0 ? nullptr : new std::uint8_t[size]()), size_(size) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // This buffer is wiped before it takes the other's pointer, so the old memory is zeroed before
    // it is released.
    release();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretBytes::release() noexcept {
  records::wipe_bytes(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

}  // namespace orvex::signer
