/*
 * Tests WalletSigner against a key and the address an independent key-file implementation gave it:
 * which scalars are accepted, that signatures recover to the signer's address, that wiped or
 * moved-from signers refuse to sign, and that key bytes are gone from the object's memory. The
 * memory tests build a signer with placement new inside a byte array the test owns and search that
 * array for the 32 key bytes.
 */
#include "signer/wallet_signer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "signer/canonical.h"
#include "signer/hash.h"
#include "signer/keyfile_test_support.h"

namespace orvex::signer {
namespace {

using testing::hex32;

// The key of ethers-ascii.json (make_keyfiles.mjs) and the address the other implementation
// gave it.
Bytes32 known_key() { return keccak256(std::string_view("orvex keyfile key ethers-ascii")); }
std::string known_address() { return "0x" + testing::known_key_file("ethers-ascii.json").address; }

// value() throws if the known key were ever refused, so every test using it fails loudly.
WalletSigner known_signer() { return WalletSigner::from_secret_key(SecretKey(known_key().bytes)).value(); }

// True when the 32 bytes of `pattern` appear anywhere in `memory`.
[[nodiscard]] bool holds(std::span<const std::uint8_t> memory, const Bytes32& pattern) {
  // search returns an empty subrange when the pattern is absent.
  return !std::ranges::search(memory, pattern.bytes).empty();
}

TEST(WalletSigner, TakesOnlyValidScalarsAndDerivesTheAddress) {
  EXPECT_EQ(address_text(known_signer().address()), known_address());

  const struct {
    const char* name;
    Bytes32 key;
    // The rows sit on both sides of the group-order limit, as their names say, with one as the
    // smallest accepted scalar.
    bool valid;
  } rows[] = {
      {"zero", Bytes32{}, false},
      {"group order", hex32("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"), false},
      {"all ones", hex32("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"), false},
      {"group order - 1", hex32("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140"), true},
      {"one", hex32("0000000000000000000000000000000000000000000000000000000000000001"), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SecretKey key(row.key.bytes);
    EXPECT_EQ(WalletSigner::from_secret_key(std::move(key)).has_value(), row.valid);
    // Checked on both the accepted and the refused path, since the caller's key must be emptied
    // either way.
    EXPECT_TRUE(std::ranges::all_of(key.bytes(), [](std::uint8_t b) { return b == 0; }));
  }
}

TEST(WalletSigner, SignaturesRecoverToItsAddress) {
  const WalletSigner signer = known_signer();
  const Bytes32 digest = keccak256(std::string_view("a digest"));
  const std::optional<RecoverableSignature> signature = signer.sign_digest(digest);
  ASSERT_TRUE(signature);
  const std::optional<PublicKey> recovered =
      recover_public_key(digest, signature->r, signature->s, signature->parity);
  ASSERT_TRUE(recovered);
  EXPECT_EQ(address_of_public_key(*recovered), signer.address());
}

TEST(WalletSigner, SignsNothingOnceWipedOrMovedFrom) {
  const Bytes32 digest = keccak256(std::string_view("a digest"));
  WalletSigner wiped = known_signer();
  wiped.wipe();
  EXPECT_FALSE(wiped.sign_digest(digest));

  WalletSigner locked = known_signer();
  locked.wipe_to_scalar_one();
  EXPECT_FALSE(locked.sign_digest(digest));
  // The lock wipe leaves the address untouched.
  EXPECT_EQ(address_text(locked.address()), known_address());

  WalletSigner source = known_signer();
  WalletSigner moved(std::move(source));
  // The use after the move is the point of the check, hence the lint suppression.
  EXPECT_FALSE(source.sign_digest(digest));  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved.sign_digest(digest));

  WalletSigner assigned = known_signer();
  // Wiped first, so a signature after the assignment can only come from the key moved in.
  assigned.wipe();
  assigned = std::move(moved);
  EXPECT_FALSE(moved.sign_digest(digest));  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(assigned.sign_digest(digest));
}

// The object's own bytes, inspected in storage the test owns, so that what a destructor or a
// wipe leaves behind can be seen.
struct Storage {
  // Aligned and sized for exactly one WalletSigner and zeroed at start, so any key bytes found
  // later were written by the signer.
  alignas(WalletSigner) std::array<std::uint8_t, sizeof(WalletSigner)> bytes{};
  // The signer is built in storage the test owns, so its bytes stay readable after its destructor
  // has run.
  WalletSigner* place() { return new (bytes.data()) WalletSigner(known_signer()); }
};

TEST(WalletSigner, KeyBytesAreGoneAfterDestruction) {
  Storage storage;
  WalletSigner* signer = storage.place();
  // Asserting the key is present first makes the later absence prove removal, not a key that was
  // never there.
  ASSERT_TRUE(holds(storage.bytes, known_key()));
  // The destructor is called directly and the storage is not freed, so what it leaves behind can
  // be searched.
  signer->~WalletSigner();
  EXPECT_FALSE(holds(storage.bytes, known_key()));
}

TEST(WalletSigner, LockWipeLeavesZerosThenTheScalarOne) {
  Storage storage;
  WalletSigner* signer = storage.place();
  ASSERT_TRUE(holds(storage.bytes, known_key()));
  signer->wipe_to_scalar_one();
  EXPECT_FALSE(holds(storage.bytes, known_key()));
  // The same storage now holds the 32-byte pattern of the value 1 where the key was.
  EXPECT_TRUE(holds(storage.bytes, hex32("0000000000000000000000000000000000000000000000000000000000000001")));
  signer->~WalletSigner();

  // The storage is reused for a second signer to check that the plain wipe also removes the key.
  WalletSigner* plain = storage.place();
  plain->wipe();
  EXPECT_FALSE(holds(storage.bytes, known_key()));
  plain->~WalletSigner();
}

}  // namespace
}  // namespace orvex::signer
