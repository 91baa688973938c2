/*
 * Tests for the secp256k1 key and signature functions. One test checks a known replay-protected
 * transaction signature. Others check agreement with the "sign" vector set and that signatures
 * recover their own key, including the high-s twin. The rest cover the exact boundary of
 * is_high_s, the refusal of invalid keys, signature parts and recovery ids, and the byte order of
 * signature_text. kOrder and kHalfOrder hold the group order n and n / 2 as U256, so cases can sit
 * exactly on and around those limits.
 */
#include "signer/ecdsa.h"

#include <gtest/gtest.h>

#include "signer/canonical.h"
#include "signer/hash.h"
#include "signer/test_support.h"

namespace orvex::signer {
namespace {

using testing::hex;
using testing::hex32;

// Turns a decimal literal into its 32 big-endian bytes, and value() insists that the plain reader
// accepts the text.
Bytes32 decimal32(std::string_view text) { return parse_decimal_u256(text).value().to_be_bytes(); }

// The secp256k1 group order n, and n / 2: a low s is at most n / 2.
const U256 kOrder = U256::from_be_bytes(
    hex32("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"));
const U256 kHalfOrder = U256::from_be_bytes(
    hex32("7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0"));

TEST(Ecdsa, ReproducesTheReplayProtectedTransactionExample) {
  // nonce 9, gas price 20 gwei, gas 21000, to 0x3535...35, value 1 ether, no data, chain 1,
  // RLP-encoded by hand for the signing hash (chain id, 0, 0 in place of v, r, s).
  std::vector<std::uint8_t> rlp{0xec, 0x09, 0x85, 0x04, 0xa8, 0x17, 0xc8, 0x00, 0x82, 0x52, 0x08, 0x94};
  rlp.insert(rlp.end(), 20, 0x35);
  for (std::uint8_t b : {0x88, 0x0d, 0xe0, 0xb6, 0xb3, 0xa7, 0x64, 0x00, 0x00, 0x80, 0x01, 0x80, 0x80}) {
    rlp.push_back(b);
  }
  // Asserting the hash before signing separates a wrong hand-written encoding from a wrong
  // signature.
  const Bytes32 hash = keccak256(rlp);
  ASSERT_EQ(hex(hash), "daf5a779ae972f972197303d7b574746c7ef83eadac0f2791ad23db92e4c8e53");

  std::array<std::uint8_t, 32> key_bytes;
  key_bytes.fill(0x46);
  const SecretKey key(key_bytes);
  const std::optional<RecoverableSignature> signature = sign_recoverable(key, hash);
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->r, decimal32("18515461264373351373200002665853028612451056578545711640558177340181847433846"));
  EXPECT_EQ(signature->s, decimal32("46948507304638947509940763649030358759909902576025900602547168820602576006531"));
  // With chain id 1, v is 1 * 2 + 35 + parity, so expecting 37 pins the parity to 0.
  EXPECT_EQ(35 + 2 * 1 + signature->parity, 37);  // v = chain id * 2 + 35 + parity
}

TEST(Ecdsa, MatchesAnIndependentImplementationAndRecoversItsOwnKey) {
  // Row columns: 1 is the secret key, 2 the digest, 3 the checksummed address, 4 and 5 are r and s
  // in hex, and 6 is the parity as decimal text.
  for (const auto& row : testing::vectors("sign")) {
    SCOPED_TRACE(row[1]);
    const SecretKey key(hex32(row[1]).bytes);
    const Bytes32 digest = hex32(row[2]);
    const std::optional<Address> address = address_of(key);
    ASSERT_TRUE(address);
    EXPECT_EQ(checksummed_address_text(*address), row[3]);

    const std::optional<RecoverableSignature> signature = sign_recoverable(key, digest);
    ASSERT_TRUE(signature);
    EXPECT_EQ(hex(signature->r), row[4]);
    EXPECT_EQ(hex(signature->s), row[5]);
    EXPECT_EQ(std::to_string(signature->parity), row[6]);
    // Signing must return the low form of s, at most n / 2.
    EXPECT_LE(U256::from_be_bytes(signature->s), kHalfOrder);

    const std::optional<PublicKey> recovered =
        recover_public_key(digest, signature->r, signature->s, signature->parity);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(address_of_public_key(*recovered), *address);
    // The other parity names another point: a different key (or none) must come back.
    EXPECT_NE(recover_public_key(digest, signature->r, signature->s, signature->parity ^ 1),
              recovered);
  }
}

TEST(Ecdsa, HighSWithFlippedParityRecoversTheSameKey) {
  const auto row = testing::vectors("sign").front();
  const SecretKey key(hex32(row[1]).bytes);
  const Bytes32 digest = hex32(row[2]);
  const RecoverableSignature low = sign_recoverable(key, digest).value();
  // n - s is the other valid s for the same r. Together with the flipped parity it recovers the
  // same key, which is why recover_public_key alone does not refuse high s.
  const Bytes32 high_s = kOrder.checked_sub(U256::from_be_bytes(low.s)).value().to_be_bytes();
  EXPECT_EQ(recover_public_key(digest, low.r, high_s, low.parity ^ 1), public_key_of(key));
}

TEST(Ecdsa, HighSStartsJustAboveHalfTheOrder) {
  const U256 one = U256::from_u64(1);
  struct Case {
    const char* name;
    U256 s;
    bool high;
  };
  // Half the order is still low and one more is the first high value. The order minus one and all
  // ones show that values near or above n also count as high.
  const Case cases[] = {
      {"one", one, false},
      {"half the order", kHalfOrder, false},
      {"half the order plus one", kHalfOrder.checked_add(one).value(), true},
      {"the order minus one", kOrder.checked_sub(one).value(), true},
      {"all ones", U256::max(), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_high_s(c.s.to_be_bytes()), c.high) << c.name;
  }
}

TEST(Ecdsa, RecoveryRefusesImpossibleSignatures) {
  const auto row = testing::vectors("sign").front();
  const SecretKey key(hex32(row[1]).bytes);
  const Bytes32 digest = hex32(row[2]);
  const RecoverableSignature good = sign_recoverable(key, digest).value();
  const Bytes32 zero{};
  const Bytes32 order = kOrder.to_be_bytes();
  Bytes32 all_ones;
  all_ones.bytes.fill(0xff);

  struct Case {
    const char* name;
    Bytes32 r;
    Bytes32 s;
    std::uint8_t parity;
  };
  // Each row changes one part of a signature that recovers: r or s is zero, r equals the order, s
  // lies above it, or the parity is outside 0 and 1. Parity 27 is a v_base-shifted value that
  // recovery does not take.
  const Case cases[] = {
      {"r zero", zero, good.s, good.parity},
      {"s zero", good.r, zero, good.parity},
      {"r equal to the order", order, good.s, good.parity},
      {"s above the order", good.r, all_ones, good.parity},
      {"parity 2", good.r, good.s, 2},
      {"parity 27", good.r, good.s, 27},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(recover_public_key(digest, c.r, c.s, c.parity)) << c.name;
  }
}

TEST(Ecdsa, InvalidSecretKeysAreRefusedEverywhere) {
  // Zero and the order itself lie just outside the valid scalar range. Every function that takes a
  // key must refuse them.
  const SecretKey keys[] = {SecretKey(), SecretKey(kOrder.to_be_bytes().bytes)};
  for (const SecretKey& key : keys) {
    EXPECT_FALSE(is_valid_secret_key(key));
    EXPECT_FALSE(public_key_of(key));
    EXPECT_FALSE(address_of(key));
    EXPECT_FALSE(sign_recoverable(key, Bytes32{}));
  }
  // n - 1, the largest valid scalar, shows that the range ends exactly at the order.
  const Bytes32 below_order = kOrder.checked_sub(U256::from_u64(1)).value().to_be_bytes();
  EXPECT_TRUE(is_valid_secret_key(SecretKey(below_order.bytes)));
}

TEST(Ecdsa, GeneratedKeysAreValidAndDistinct) {
  const SecretKey first = generate_secret_key();
  const SecretKey second = generate_secret_key();
  EXPECT_TRUE(is_valid_secret_key(first));
  EXPECT_TRUE(address_of(first));
  // Two equal draws would point to a broken random source.
  EXPECT_FALSE(std::ranges::equal(first.bytes(), second.bytes()));
}

TEST(Ecdsa, OnlyRecoveryIdsZeroAndOneMakeASignature) {
  std::array<std::uint8_t, 64> compact;
  // Bytes 0 to 63 make every position distinct, so a swap or shift between r and s would be
  // caught.
  for (std::size_t i = 0; i < compact.size(); ++i) compact[i] = static_cast<std::uint8_t>(i);
  for (const int id : {0, 1}) {
    const std::optional<RecoverableSignature> signature = detail::from_compact(compact, id);
    ASSERT_TRUE(signature) << id;
    EXPECT_TRUE(std::equal(signature->r.bytes.begin(), signature->r.bytes.end(), compact.begin()));
    EXPECT_TRUE(std::equal(signature->s.bytes.begin(), signature->s.bytes.end(), compact.begin() + 32));
    EXPECT_EQ(signature->parity, id);
  }
  // -1 is refused too, not only the overflow ids 2 and 3.
  for (const int id : {2, 3, -1}) EXPECT_FALSE(detail::from_compact(compact, id)) << id;
}

TEST(Ecdsa, SignatureTextIsRThenSThenV) {
  RecoverableSignature signature;
  signature.r.bytes.fill(0xab);
  signature.s.bytes.fill(0x01);
  signature.parity = 1;
  std::string r_hex;
  std::string s_hex;
  for (int i = 0; i < 32; ++i) {
    r_hex += "ab";
    s_hex += "01";
  }
  // A v_base of 27 plus parity 1 gives 28, the byte 1c; a v_base of 0 gives 01.
  EXPECT_EQ(signature_text(signature, 27), "0x" + r_hex + s_hex + "1c");
  EXPECT_EQ(signature_text(signature, 0), "0x" + r_hex + s_hex + "01");
}

}  // namespace
}  // namespace orvex::signer
