/*
 * Checks that the key containers zero what they leave behind on move and on destruction, and that
 * the random source fills a whole buffer.
 */
#include "signer/secret_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "signer/random.h"

namespace orvex::signer {
namespace {

[[nodiscard]] bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
}

std::array<std::uint8_t, 32> pattern() {
  std::array<std::uint8_t, 32> bytes;
  // The bytes 0xa0 upward are all nonzero, so any byte left unwiped shows up in the zero checks.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
  return bytes;
}

TEST(SecretKey, MovingCarriesTheBytesAndZeroesTheSource) {
  SecretKey source(pattern());
  SecretKey moved(std::move(source));
  EXPECT_TRUE(std::ranges::equal(moved.bytes(), pattern()));
  EXPECT_TRUE(all_zero(source.bytes()));  // NOLINT(bugprone-use-after-move)

  SecretKey assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(std::ranges::equal(assigned.bytes(), pattern()));
  EXPECT_TRUE(all_zero(moved.bytes()));  // NOLINT(bugprone-use-after-move)
}

TEST(SecretKey, DestructionZeroesItsStorage) {
  // Placement new into a local array lets the test read the key's own storage after its destructor
  // runs.
  alignas(SecretKey) std::array<std::uint8_t, sizeof(SecretKey)> storage;
  SecretKey* key = new (storage.data()) SecretKey(pattern());
  ASSERT_FALSE(all_zero(storage));
  key->~SecretKey();
  EXPECT_TRUE(all_zero(storage));
}

TEST(SecretBytes, StartsZeroedAndMovingEmptiesTheSource) {
  SecretBytes buffer(48);
  EXPECT_EQ(buffer.size(), 48u);
  EXPECT_TRUE(all_zero(buffer.bytes()));
  std::ranges::fill(buffer.mutable_bytes(), 0x5a);
  const std::uint8_t* data = buffer.bytes().data();

  SecretBytes moved(std::move(buffer));
  // Equal pointers show the move handed the heap block over instead of copying it.
  EXPECT_EQ(moved.bytes().data(), data);  // handed over, not copied
  EXPECT_EQ(moved.size(), 48u);
  EXPECT_EQ(buffer.size(), 0u);  // NOLINT(bugprone-use-after-move)

  SecretBytes other(4);
  // This assignment releases other's own four bytes before it takes the moved buffer.
  other = std::move(moved);
  EXPECT_EQ(other.size(), 48u);
  EXPECT_TRUE(std::ranges::all_of(other.bytes(), [](std::uint8_t b) { return b == 0x5a; }));
}

TEST(Random, FillsTheWholeBuffer) {
  // 4 KiB of zeros from a working source has probability 2^-32768.
  std::vector<std::uint8_t> buffer(1u << 20);
  // Checking the last 4 KiB as well as the first catches a fill that stopped partway through the
  // buffer.
  fill_random(buffer);
  EXPECT_FALSE(all_zero(std::span(buffer).first(4096)));
  EXPECT_FALSE(all_zero(std::span(buffer).last(4096)));
}

}  // namespace
}  // namespace orvex::signer
