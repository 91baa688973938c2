#include "signer/keyfile_cipher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "signer/ecdsa.h"
#include "signer/test_support.h"

namespace orvex::signer {
namespace {

using testing::hex32;

// The scrypt example of the Web3 secret-storage definition. Its cost (n 262144, r 1, p 8) is
// not the wallet's, which makes it check that n, r and p reach scrypt in the right places.
// (keyfile_test checks that the wallet refuses the example's file for that cost.)
constexpr std::string_view kVectorPassword = "testpassword";
constexpr std::string_view kVectorKey = "7a28b5ba57c53603b0b07b56bba752f7784bf506fa95edc395f5cf6c7514fe9d";
constexpr ScryptCost kVectorCost{262144, 1, 8};

struct Vector {
  Bytes32 salt = hex32("ab0c7876052600dd703518d6fc3fe8984592145b591fc8fb5c6d43190334ba19");
  Bytes32 ciphertext = hex32("d172bf743a674da9cdad04534d56926ef8358534d458fffccd4e6ad2fbde479c");
  Bytes32 mac = hex32("2103ac29920d71da29f15d75b4a16dbe95cfd7ff8faea1056c33131d846e3097");
  Iv iv = testing::from_hex<kIvSize>("83dbcc02d8ccb40e466191a123791e0e").bytes;
};

TEST(KeyFileCipher, DecryptsThePublishedScryptExample) {
  const Vector v;
  const std::optional<SecretBytes> plain =
      decrypt_key_file(kVectorPassword, v.salt.bytes, kVectorCost, v.iv, v.ciphertext.bytes, v.mac);
  ASSERT_TRUE(plain);
  EXPECT_EQ(hex_encode(plain->bytes()), kVectorKey);

  // Each further run of this cost takes a second or more; wrong passwords and altered codes
  // are checked on the wallet's own cost in keyfile_test.
}

TEST(KeyFileCipher, RefusesACostScryptCannotRun) {
  const Bytes32 salt{};
  for (const ScryptCost cost : {ScryptCost{0, 8, 1}, ScryptCost{8191, 8, 1},
                                ScryptCost{8192, 0, 1}, ScryptCost{8192, 8, 0}}) {
    SCOPED_TRACE(cost.n);
    EXPECT_FALSE(derive_key_file_key("a good password", salt.bytes, cost));
  }
}

TEST(KeyFileCipher, CreatesATextThatDecryptsToItsKey) {
  // Read back with a general JSON parser, so the check does not rest on our own reader.
  const std::string password = "a good password";
  const std::optional<CreatedKeyFile> created = create_key_file_text(password);
  ASSERT_TRUE(created);
  const nlohmann::json json = nlohmann::json::parse(created->text);
  const nlohmann::json& crypto = json.at("crypto");
  const nlohmann::json& kdf = crypto.at("kdfparams");
  EXPECT_EQ(json.size(), 3U);
  EXPECT_EQ(json.at("version"), 3);
  EXPECT_EQ(crypto.size(), 6U);
  EXPECT_EQ(crypto.at("cipher"), "aes-128-ctr");
  EXPECT_EQ(crypto.at("kdf"), "scrypt");
  EXPECT_EQ(kdf, nlohmann::json::parse(R"({"dklen":32,"n":8192,"p":1,"r":8,"salt":)" +
                                       kdf.at("salt").dump() + "}"));

  // A version 4 UUID of the RFC 4122 variant; every hexadecimal field in lower case.
  const std::string id = json.at("id");
  ASSERT_EQ(id.size(), 36U);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos);
  for (const std::string& hex : {id, crypto.at("ciphertext").get<std::string>(), crypto.at("mac").get<std::string>(),
                                 kdf.at("salt").get<std::string>(), crypto.at("cipherparams").at("iv").get<std::string>()}) {
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef-"), std::string::npos) << hex;
  }

  Bytes32 salt, ciphertext, mac;
  Iv iv;
  ASSERT_TRUE(hex_decode_exact(kdf.at("salt").get<std::string>(), salt.bytes));
  ASSERT_TRUE(hex_decode_exact(crypto.at("ciphertext").get<std::string>(), ciphertext.bytes));
  ASSERT_TRUE(hex_decode_exact(crypto.at("mac").get<std::string>(), mac.bytes));
  ASSERT_TRUE(hex_decode_exact(crypto.at("cipherparams").at("iv").get<std::string>(), iv));
  const std::optional<SecretBytes> plain =
      decrypt_key_file(password, salt.bytes, kKeyFileScryptCost, iv, ciphertext.bytes, mac);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(std::ranges::equal(plain->bytes(), created->key.bytes()));
  EXPECT_FALSE(std::ranges::equal(ciphertext.bytes, created->key.bytes()));
  EXPECT_TRUE(is_valid_secret_key(created->key));

  // The next file has its own key, salt, IV and id.
  const std::optional<CreatedKeyFile> next = create_key_file_text(password);
  ASSERT_TRUE(next);
  const nlohmann::json other = nlohmann::json::parse(next->text);
  EXPECT_FALSE(std::ranges::equal(next->key.bytes(), created->key.bytes()));
  EXPECT_NE(other.at("id"), json.at("id"));
  EXPECT_NE(other.at("crypto").at("kdfparams").at("salt"), kdf.at("salt"));
  EXPECT_NE(other.at("crypto").at("cipherparams"), crypto.at("cipherparams"));
}

}  // namespace
}  // namespace orvex::signer
