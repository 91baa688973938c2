/*
 * Tests Keccak-256 against a table of vectors and two fixed texts, then rebuilds the standard
 * typed-data mail example by hand. It checks the domain separator, the signing digest and a
 * signature over that digest. MailExample encodes each struct as the hash of its 32-byte words in
 * field order, so eip712_digest is checked independently of any encoder in the signer.
 */
#include "signer/hash.h"

#include <gtest/gtest.h>

#include <charconv>

#include "signer/canonical.h"
#include "signer/ecdsa.h"
#include "signer/test_support.h"

namespace orvex::signer {
namespace {

using testing::hex;
using testing::hex32;

TEST(Keccak256, MatchesIndependentVectorsAcrossBlockBoundaries) {
  // The lengths straddle the 136-byte block, where a wrong padding shows.
  for (const auto& row : testing::vectors("keccak")) {
    std::size_t length = 0;
    // A length column that fails to parse leaves length at 0, so that row tests the empty input.
    std::from_chars(row[1].data(), row[1].data() + row[1].size(), length);
    std::vector<std::uint8_t> input(length);
    // The same pattern is rebuilt for each row: byte i is (7i + 3) mod 256, so byte 0 is 3, byte 1
    // is 10, and byte 40 is 283 mod 256 = 27.
    for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>((i * 7 + 3) % 256);
    EXPECT_EQ(hex(keccak256(input)), row[2]) << "length " << length;
  }
}

TEST(Keccak256, IsNotSha3AndHashesTextAsItsBytes) {
  // The empty input's Keccak-256; SHA3-256 of it would be a7ffc6f8...
  EXPECT_EQ(hex(keccak256(std::string_view{})),
            "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(hex(keccak256(std::string_view("The quick brown fox jumps over the lazy dog"))),
            "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15");
}

// The typed-data example of the standard that defines the digest: a mail from Cow to Bob.
class MailExample : public ::testing::Test {
 protected:
  static Bytes32 word(const Address& address) {
    Bytes32 padded{};
    // An address is a 20-byte value right-aligned in a 32-byte word: bytes 0..11 stay zero and the
    // address fills bytes 12..31.
    std::ranges::copy(address.bytes, padded.bytes.begin() + 12);
    return padded;
  }
  static Bytes32 hash_words(std::initializer_list<Bytes32> words) {
    std::vector<std::uint8_t> data;
    // Concatenates the words and hashes them once; three words hash 96 bytes.
    for (const Bytes32& w : words) data.insert(data.end(), w.bytes.begin(), w.bytes.end());
    return keccak256(data);
  }
  static Address address(std::string_view text) { return parse_address(text).value(); }

  Bytes32 domain_separator() const {
    // Strings enter as their Keccak-256, the chain id as its 32-byte big-endian form and the
    // contract as a padded address, in the order of the type string.
    return hash_words({keccak256(std::string_view(
                           "EIP712Domain(string name,string version,uint256 chainId,address "
                           "verifyingContract)")),
                       keccak256(std::string_view("Ether Mail")), keccak256(std::string_view("1")),
                       U256::from_u64(1).to_be_bytes(),
                       word(address("0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC"))});
  }
  Bytes32 person(std::string_view name, std::string_view wallet) const {
    return hash_words({keccak256(std::string_view("Person(string name,address wallet)")),
                       keccak256(name), word(address(wallet))});
  }
  Bytes32 mail() const {
    return hash_words(
        {keccak256(std::string_view(
             "Mail(Person from,Person to,string contents)Person(string name,address wallet)")),
         person("Cow", "0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"),
         person("Bob", "0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB"),
         keccak256(std::string_view("Hello, Bob!"))});
  }
};

TEST_F(MailExample, DomainSeparatorAndDigest) {
  EXPECT_EQ(hex(domain_separator()),
            "f2cee375fa42b42143804025fc449deafd50cc031ca257e0b194a650a912090f");
  EXPECT_EQ(hex(eip712_digest(domain_separator(), mail())),
            "be609aee343fb3c4b28e1df9e632fca64fcfaede20f02e86244efddf30957bd2");
}

TEST_F(MailExample, CowsKeySignsTheDigestAsPublished) {
  const SecretKey cow(keccak256(std::string_view("cow")).bytes);
  ASSERT_EQ(address_of(cow), address("0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"));

  const Bytes32 digest = eip712_digest(domain_separator(), mail());
  const std::optional<RecoverableSignature> signature = sign_recoverable(cow, digest);
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->r, hex32("4355c47d63924e8a72e509b65029052eb6c299d53a04e167c5775fd466751c9d"));
  EXPECT_EQ(signature->s, hex32("07299936d304c153f6443dfa05f40ff007d72911b6f72307f996231605b91562"));
  // With offset 27, the text ends in the v byte: parity 1 gives 27 + 1 = 28, hex 1c.
  EXPECT_EQ(signature_text(*signature, 27).substr(130), "1c");  // v = 28
  // Recovering from the same digest, r, s and parity must give the key's own public key, so the
  // signature verifies and does not only match bytes.
  EXPECT_EQ(recover_public_key(digest, signature->r, signature->s, signature->parity),
            public_key_of(cow));
}

}  // namespace
}  // namespace orvex::signer
