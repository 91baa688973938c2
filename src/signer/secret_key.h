// Wiping containers for key bytes. Neither can be copied, printed or compared: the only way
// to see the bytes is to ask for them, and every copy the program makes is zeroed when it ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "records/secret.h"

namespace orvex::signer {

// A secp256k1 secret scalar, 32 bytes big-endian, held in place (no heap copy to forget).
// Whether the bytes are a valid scalar is checked where they are used (see ecdsa.h).
class SecretKey {
 public:
  static constexpr std::size_t kSize = 32;

  // All zeros (not a valid key).
  SecretKey() noexcept = default;
  // Takes 32 bytes; the caller wipes its own copy.
  explicit SecretKey(std::span<const std::uint8_t, kSize> bytes) noexcept;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  // Moving copies the bytes and zeroes the source.
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  ~SecretKey() { wipe(); }

  std::span<const std::uint8_t, kSize> bytes() const noexcept { return bytes_; }
  std::span<std::uint8_t, kSize> mutable_bytes() noexcept { return bytes_; }

  // Zeroes the bytes now (also done on destruction).
  void wipe() noexcept { records::wipe_bytes(bytes_.data(), bytes_.size()); }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

// A fixed-size heap buffer for key material of other lengths (derived keys, decrypted key
// bytes). Zero-filled when made; zeroed before its memory is released.
class SecretBytes {
 public:
  SecretBytes() noexcept = default;
  // Takes a size; returns a buffer of that many zero bytes.
  explicit SecretBytes(std::size_t size);
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // Moving hands the buffer over and leaves the source empty.
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { release(); }

  std::span<const std::uint8_t> bytes() const noexcept { return {data_.get(), size_}; }
  std::span<std::uint8_t> mutable_bytes() noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }

 private:
  void release() noexcept;

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace orvex::signer
