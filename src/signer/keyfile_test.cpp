/*
 * Tests the key-file layer from end to end: reading and checking Web3 version 3 text, opening it
 * with a password to an address, creating new key files on disk and reading them back. Fixture
 * files from an independent implementation supply known texts, passwords and addresses. Tables of
 * edited texts then check three things: validate_web3_keystore and open_keystore agree on what
 * they accept, and shape errors, decryption errors and password-length errors each surface as
 * their own fixed message. File tests run inside ScratchFolder directories and check permissions,
 * leftover files, and that an existing destination is never overwritten.
 */
#include "signer/keyfile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "signer/canonical.h"
#include "signer/hash.h"
#include "signer/keyfile_cipher.h"
#include "signer/keyfile_test_support.h"

namespace orvex::signer {
namespace {

namespace fs = std::filesystem;
using testing::KnownKeyFile;
using testing::ScratchFolder;
using testing::known_key_file;
using testing::known_key_files;
using testing::read_file;
using testing::write_file;

// Drops the first two characters of address_text, so results compare with the bare hexadecimal
// addresses that the fixtures and table rows carry.
std::string address_hex(const Address& address) { return address_text(address).substr(2); }

// The address the text opens to, or the message.
std::string open_outcome(std::string_view text, std::string_view password) {
  // Folding success and failure into one string lets every table row hold either an expected
  // address or an expected message in a single column.
  const SignerResult<WalletSigner> signer = open_keystore(text, password);
  if (!signer) return std::string(signer_error_text(signer.error()));
  return address_hex(signer->address());
}

// ---- Files of an independent implementation, both directions ----

TEST(KeyFile, OpensWhatTheOtherImplementationMadeAndWhatItReadFromOurs) {
  // ethers-*.json were made by the other implementation; ours-*.json by create_keystore and
  // then decrypted there. Each must open here to the address the other side found.
  for (const KnownKeyFile& file : known_key_files()) {
    SCOPED_TRACE(file.name);
    const std::string text = read_file(testing::keyfile_dir() / file.name);
    // Accepted fixtures are also opened through open_wallet_signer, which must reach the same
    // address as open_keystore. Refused fixtures are only checked for the shape message, since
    // their password is irrelevant to a shape refusal.
    if (file.accepted) {
      EXPECT_TRUE(validate_web3_keystore(text));
      EXPECT_EQ(open_outcome(text, file.password), file.address);
      const SignerResult<WalletSigner> via_core_entry = open_wallet_signer(text, file.password);
      ASSERT_TRUE(via_core_entry) << via_core_entry.error();
      EXPECT_EQ(address_hex(via_core_entry->address()), file.address);
    } else {
      // As that implementation writes it: an "address" entry and the key "Crypto".
      EXPECT_EQ(open_outcome(text, file.password), "invalid or unsupported Web3 v3 keystore");
    }
  }
}

// ---- The accepted shape ----

// A key file of the other implementation in compact form, with its password and address.
struct BaseFile {
  std::string text;
  std::string password;
  std::string address;
};

// Re-serialising with dump() gives compact text with nlohmann's sorted keys. The compact row and
// every replaced() edit rely on this: they search for exact substrings such as "version":3 with no
// spaces.
BaseFile base_file() {
  const KnownKeyFile file = known_key_file("ethers-ascii.json");
  return {nlohmann::json::parse(read_file(testing::keyfile_dir() / file.name)).dump(), file.password,
          file.address};
}

// Parses, applies the edit and dumps again, so each edited row is compact and differs from the
// base only in what the edit changed.
std::string edited(const std::string& text, const std::function<void(nlohmann::json&)>& edit) {
  nlohmann::json value = nlohmann::json::parse(text);
  edit(value);
  return value.dump();
}

// Replaces the one occurrence of `from`; a text without it is a broken test row.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The second search starts one past the first hit, so it also catches overlapping repeats.
  // Throwing matters because a text returned unchanged would be the valid base, and a refusal row
  // built on it would fail for the wrong reason.
  const std::size_t at = text.find(from);
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
    throw std::invalid_argument("test row does not match exactly once: " + std::string(from));
  }
  return text.replace(at, from.size(), to);
}

// The cast to unsigned char keeps toupper defined for bytes above 127. On the hexadecimal fields
// it only turns a-f into A-F; digits and dashes stay as they are.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Trailing spaces are white space after the JSON value, so padding keeps the text valid and tests
// the size limit alone. The text must be shorter than size, otherwise resize cuts it instead of
// padding it.
std::string padded_to(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

TEST(KeyFile, AcceptsTheOneShapeInEveryAllowedSpelling) {
  const BaseFile base = base_file();
  const nlohmann::json json = nlohmann::json::parse(base.text);
  const nlohmann::json& crypto = json["crypto"];
  const nlohmann::json& kdf = crypto["kdfparams"];
  // The array form holds version, id, crypto at the top level. Inside crypto and kdfparams the
  // values follow alphabetical key order: cipher, cipherparams, ciphertext, kdf, kdfparams (dklen,
  // n, p, r, salt), mac. Acceptance of this row shows the reader maps positions to fields in
  // exactly that order.
  const nlohmann::json array_form = {
      json["version"], json["id"],
      {crypto["cipher"], {crypto["cipherparams"]["iv"]}, crypto["ciphertext"], crypto["kdf"],
       {kdf["dklen"], kdf["n"], kdf["p"], kdf["r"], kdf["salt"]}, crypto["mac"]}};

  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"compact", base.text},
      {"upper-case hexadecimal digits everywhere", edited(base.text, [](nlohmann::json& j) {
         j["id"] = upper(j["id"]);
         j["crypto"]["kdfparams"]["salt"] = upper(j["crypto"]["kdfparams"]["salt"]);
         j["crypto"]["cipherparams"]["iv"] = upper(j["crypto"]["cipherparams"]["iv"]);
         j["crypto"]["ciphertext"] = upper(j["crypto"]["ciphertext"]);
         j["crypto"]["mac"] = upper(j["crypto"]["mac"]);
       })},
      {"records as arrays of their fields", array_form.dump()},
      {"white space around and inside", "\r\n\t " + json.dump(1, '\t') + " \n"},
      {"exactly 65,536 bytes", padded_to(base.text, kMaxKeystoreBytes)},
  };
  // Each spelling must pass both the shape check and a full open to the base address, so the check
  // and the opener cannot drift apart on any of them.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(validate_web3_keystore(row.text));
    EXPECT_EQ(open_outcome(row.text, base.password), base.address);
  }
}

// Every row differs from the base in one respect and every row uses the right password, so a
// refusal can only come from the shape. Several rows are numerically equal to the base but spelled
// differently: 3.0, 8.192e3, and 259, which is 3 modulo 256. Their refusal shows that numbers must
// be plain integer literals compared at full width.
TEST(KeyFile, RefusesEveryOtherShapeEvenWithTheRightPassword) {
  const BaseFile base = base_file();
  using Json = nlohmann::json;
  // Shorthand so each row reads as one edit of the compact base text.
  const auto set = [&](auto edit) { return edited(base.text, edit); };
  // Because dump() sorts keys, the base text begins with {"crypto". Inserting "version":3 there
  // yields a text with version twice, a shape nlohmann would never write itself.
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"n 4096", set([](Json& j) { j["crypto"]["kdfparams"]["n"] = 4096; })},
      {"n 262144", set([](Json& j) { j["crypto"]["kdfparams"]["n"] = 262144; })},
      {"r 1", set([](Json& j) { j["crypto"]["kdfparams"]["r"] = 1; })},
      {"p 2", set([](Json& j) { j["crypto"]["kdfparams"]["p"] = 2; })},
      {"dklen 16", set([](Json& j) { j["crypto"]["kdfparams"]["dklen"] = 16; })},
      {"pbkdf2 with its own parameters", set([](Json& j) {
         j["crypto"]["kdf"] = "pbkdf2";
         j["crypto"]["kdfparams"] = {{"c", 262144}, {"dklen", 32}, {"prf", "hmac-sha256"},
                                     {"salt", j["crypto"]["kdfparams"]["salt"]}};
       })},
      {"pbkdf2 named over scrypt parameters", set([](Json& j) { j["crypto"]["kdf"] = "pbkdf2"; })},
      {"cipher name in upper case", set([](Json& j) { j["crypto"]["cipher"] = "AES-128-CTR"; })},
      {"another cipher", set([](Json& j) { j["crypto"]["cipher"] = "aes-128-cbc"; })},
      {"version 3.0", replaced(base.text, "\"version\":3", "\"version\":3.0")},
      {"version 4", set([](Json& j) { j["version"] = 4; })},
      {"version as text", set([](Json& j) { j["version"] = "3"; })},
      {"version 259 (3 modulo 256)", set([](Json& j) { j["version"] = 259; })},
      {"n as text", set([](Json& j) { j["crypto"]["kdfparams"]["n"] = "8192"; })},
      {"n negative", set([](Json& j) { j["crypto"]["kdfparams"]["n"] = -8192; })},
      {"n with an exponent", replaced(base.text, "\"n\":8192", "\"n\":8.192e3")},
      {"an address entry next to crypto", set([](Json& j) { j["address"] = "13a898e2e6ffd40414219c5857df654c2d9ac13f"; })},
      {"an extra key in crypto", set([](Json& j) { j["crypto"]["extra"] = 1; })},
      {"an extra key in kdfparams", set([](Json& j) { j["crypto"]["kdfparams"]["extra"] = 1; })},
      {"an extra key in cipherparams", set([](Json& j) { j["crypto"]["cipherparams"]["extra"] = 1; })},
      {"crypto spelled Crypto", set([](Json& j) {
         j["Crypto"] = j["crypto"];
         j.erase("crypto");
       })},
      {"no mac", set([](Json& j) { j["crypto"].erase("mac"); })},
      {"no id", set([](Json& j) { j.erase("id"); })},
      {"a repeated key", replaced(base.text, "{\"crypto\"", "{\"version\":3,\"crypto\"")},
      {"id without its dashes", set([](Json& j) {
         std::string id = j["id"];
         std::erase(id, '-');
         j["id"] = id;
       })},
      {"id with a dash moved", set([](Json& j) {
         std::string id = j["id"];
         std::swap(id[8], id[9]);
         j["id"] = id;
       })},
      {"id with a letter beyond f", set([](Json& j) {
         std::string id = j["id"];
         id[0] = 'g';
         j["id"] = id;
       })},
      {"salt with a 0x prefix", set([](Json& j) {
         j["crypto"]["kdfparams"]["salt"] = "0x" + j["crypto"]["kdfparams"]["salt"].get<std::string>();
       })},
      {"salt with a 0x prefix in place of its first byte", set([](Json& j) {
         j["crypto"]["kdfparams"]["salt"] = "0x" + j["crypto"]["kdfparams"]["salt"].get<std::string>().substr(2);
       })},
      {"iv one byte short", set([](Json& j) {
         j["crypto"]["cipherparams"]["iv"] = j["crypto"]["cipherparams"]["iv"].get<std::string>().substr(2);
       })},
      {"ciphertext one byte long", set([](Json& j) {
         j["crypto"]["ciphertext"] = j["crypto"]["ciphertext"].get<std::string>() + "00";
       })},
      {"mac with a non-hexadecimal digit", set([](Json& j) {
         std::string mac = j["crypto"]["mac"];
         mac.back() = 'z';
         j["crypto"]["mac"] = mac;
       })},
      {"characters after the value", base.text + " x"},
      {"65,537 bytes", padded_to(base.text, kMaxKeystoreBytes + 1)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Guards against an edit that changed nothing, which would make the row demand refusal of the
    // valid base.
    ASSERT_NE(row.text, base.text);
    EXPECT_EQ(validate_web3_keystore(row.text), std::unexpected(SignerError::kUnsupportedKeystore));
    EXPECT_EQ(open_outcome(row.text, base.password), "invalid or unsupported Web3 v3 keystore");
  }
}

TEST(KeyFile, TheReaderKeepsTheFieldsAndRefusesATopLevelThatIsNoRecord) {
  const BaseFile base = base_file();
  // The reader keeps the hexadecimal fields as the original strings (they compare equal to the
  // JSON strings) and the cost fields as integers.
  const auto parsed = parse_web3_keystore_json(base.text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  const nlohmann::json json = nlohmann::json::parse(base.text);
  EXPECT_EQ(parsed->version, 3);
  EXPECT_EQ(parsed->id, json["id"]);
  EXPECT_EQ(parsed->crypto.cipherparams.iv, json["crypto"]["cipherparams"]["iv"]);
  EXPECT_EQ(parsed->crypto.ciphertext, json["crypto"]["ciphertext"]);
  EXPECT_EQ(parsed->crypto.kdfparams.salt, json["crypto"]["kdfparams"]["salt"]);
  EXPECT_EQ(parsed->crypto.kdfparams.n, 8192U);
  EXPECT_EQ(parsed->crypto.kdfparams.r, 8U);
  EXPECT_EQ(parsed->crypto.kdfparams.p, 1U);
  EXPECT_EQ(parsed->crypto.mac, json["crypto"]["mac"]);

  // Each input is well-formed JSON that is either not an object or an empty object; both the
  // reader and the check must refuse all of them.
  for (const char* text : {"", "null", "3", "\"text\"", "[]", "{}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_web3_keystore_json(text));
    EXPECT_FALSE(validate_web3_keystore(text));
  }
}

// ---- Decryption failures ----

TEST(KeyFile, AWrongPasswordAndAlteredContentReadAlike) {
  // Every row keeps a valid shape, so any refusal comes from decryption. A wrong password, a
  // changed salt (which changes the derived key), a changed code or a changed ciphertext all end
  // in the same message.
  const BaseFile base = base_file();
  const nlohmann::json json = nlohmann::json::parse(base.text);
  // Flips the lowest bit of the first (or last) digit of a hexadecimal field: still well formed.
  const auto flipped = [&](std::string hex) {
    hex[0] = hex[0] == '0' ? '1' : '0';
    return hex;
  };
  const auto flipped_last = [&](std::string hex) {
    hex.back() = hex.back() == '0' ? '1' : '0';
    return hex;
  };
  const struct {
    const char* name;
    std::string text;
    std::string password;
  } rows[] = {
      {"wrong password", base.text, base.password + "!"},
      {"password differing in its last byte", base.text,
       base.password.substr(0, base.password.size() - 1) + "?"},
      {"changed mac", edited(base.text, [&](nlohmann::json& j) { j["crypto"]["mac"] = flipped(j["crypto"]["mac"]); }),
       base.password},
      // The whole code is compared: a change in its last byte is refused as well.
      {"mac changed in its last byte",
       edited(base.text, [&](nlohmann::json& j) { j["crypto"]["mac"] = flipped_last(j["crypto"]["mac"]); }),
       base.password},
      {"changed ciphertext",
       edited(base.text, [&](nlohmann::json& j) { j["crypto"]["ciphertext"] = flipped(j["crypto"]["ciphertext"]); }),
       base.password},
      {"changed salt",
       edited(base.text,
              [&](nlohmann::json& j) { j["crypto"]["kdfparams"]["salt"] = flipped(j["crypto"]["kdfparams"]["salt"]); }),
       base.password},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Confirms the edit kept the file well formed, so the expected message separates these rows
    // from the shape refusals tested above.
    ASSERT_TRUE(validate_web3_keystore(row.text));
    EXPECT_EQ(open_outcome(row.text, row.password), "invalid keystore or password");
  }
}

TEST(KeyFile, AnAuthenticFileWhoseKeyIsNoValidScalarIsRefused) {
  // Counter mode makes the plain text ciphertext XOR keystream: XOR-ing the known key and then
  // a chosen scalar into the ciphertext makes the file decrypt to that scalar. The code is
  // then recomputed with the derived key, so the file is authentic for its password.
  const BaseFile base = base_file();
  const nlohmann::json json = nlohmann::json::parse(base.text);
  // make_keyfiles.mjs draws each key as Keccak-256 of a label.
  const Bytes32 key = keccak256(std::string_view("orvex keyfile key ethers-ascii"));
  // Confirms that the label-derived key is the fixture's key before it is XOR-ed out of the
  // ciphertext; a wrong key would forge garbage rather than the chosen scalar.
  ASSERT_EQ(address_hex(address_of(SecretKey(key.bytes)).value()), base.address);
  std::array<std::uint8_t, 32> salt, ciphertext;
  ASSERT_TRUE(hex_decode_exact(json["crypto"]["kdfparams"]["salt"].get<std::string>(), salt));
  ASSERT_TRUE(hex_decode_exact(json["crypto"]["ciphertext"].get<std::string>(), ciphertext));
  // The same password, salt and cost that decryption will use, so the code recomputed below passes
  // the check and the refusal must come from the key value itself.
  const std::optional<SecretBytes> derived = derive_key_file_key(base.password, salt, kKeyFileScryptCost);
  ASSERT_TRUE(derived);

  const Bytes32 order = testing::hex32("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  const Bytes32 zero{};
  // Zero and the value named order are each outside the range of valid secret-key scalars, one at
  // each end.
  for (const Bytes32& scalar : {zero, order}) {
    std::array<std::uint8_t, 32> forged;
    // ciphertext XOR key is the keystream, and XOR-ing the scalar makes the file decrypt to that
    // scalar. With scalar zero, forged is just the keystream bytes.
    for (std::size_t i = 0; i < forged.size(); ++i) forged[i] = ciphertext[i] ^ key.bytes[i] ^ scalar.bytes[i];
    const Bytes32 mac = key_file_mac(derived->bytes().first<kDerivedKeySize>(), forged);
    const std::string text = edited(base.text, [&](nlohmann::json& j) {
      j["crypto"]["ciphertext"] = hex_encode(forged);
      j["crypto"]["mac"] = hex_encode(mac.bytes);
    });
    // The message matches a wrong password's, so a caller cannot tell an out-of-range key from a
    // bad password.
    EXPECT_EQ(open_outcome(text, base.password), "invalid keystore or password");
  }
}

TEST(KeyFile, RefusesThePublishedScryptExampleForItsCost) {
  // The Web3 secret-storage definition's scrypt example (n 262144, r 1, p 8), which
  // keyfile_cipher_test decrypts with its password: the wallet accepts only its own cost.
  constexpr std::string_view kExample = R"({
    "crypto": {
      "cipher": "aes-128-ctr",
      "cipherparams": {"iv": "83dbcc02d8ccb40e466191a123791e0e"},
      "ciphertext": "d172bf743a674da9cdad04534d56926ef8358534d458fffccd4e6ad2fbde479c",
      "kdf": "scrypt",
      "kdfparams": {"dklen": 32, "n": 262144, "r": 1, "p": 8,
                    "salt": "ab0c7876052600dd703518d6fc3fe8984592145b591fc8fb5c6d43190334ba19"},
      "mac": "2103ac29920d71da29f15d75b4a16dbe95cfd7ff8faea1056c33131d846e3097"
    },
    "id": "3198bc9c-6672-5ab3-d995-4942343ae5b6",
    "version": 3
  })";
  // The reader accepts the example because its fields are well formed. Only the check refuses it,
  // and it does so for the cost, with the shape message rather than the decryption one.
  ASSERT_TRUE(parse_web3_keystore_json(kExample));
  EXPECT_EQ(validate_web3_keystore(kExample), std::unexpected(SignerError::kUnsupportedKeystore));
  EXPECT_EQ(open_outcome(kExample, "testpassword"), "invalid or unsupported Web3 v3 keystore");
}

// ---- Passwords ----

TEST(KeyFile, PasswordLengthCountsBytesAndComesFirst) {
  // Lengths are counted in UTF-8 bytes. "пароль" is 6 two-byte letters, 12 bytes, so it passes the
  // length check and fails as a wrong password. 600 copies of "ж" make 1,200 bytes, over 1,024, so
  // it is refused by length. In the last row, text that is not a key file with a short password
  // still gets the length message, so length is checked before the text is read.
  const KnownKeyFile twelve = known_key_file("ethers-twelve.json");
  ASSERT_EQ(twelve.password.size(), 12U);
  const std::string text = read_file(testing::keyfile_dir() / twelve.name);
  const std::string length_refused = "password must contain 12..1024 bytes";
  const std::string wrong = "invalid keystore or password";
  const struct {
    const char* name;
    std::string text;
    std::string password;
    std::string outcome;
  } rows[] = {
      {"12 bytes, the right one", text, twelve.password, twelve.address},
      {"11 bytes", text, twelve.password.substr(0, 11), length_refused},
      {"empty", text, "", length_refused},
      {"1,024 bytes", text, std::string(1024, 'a'), wrong},
      {"1,025 bytes", text, std::string(1025, 'a'), length_refused},
      {"6 two-byte characters are 12 bytes", text, "пароль", wrong},
      {"600 two-byte characters are 1,200 bytes", text, [] {
         std::string s;
         for (int i = 0; i < 600; ++i) s += "ж";
         return s;
       }(), length_refused},
      {"length is checked before the text", "not a key file", "short", length_refused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(open_outcome(row.text, row.password), row.outcome);
  }
}

// ---- Creation ----

mode_t mode_of(const fs::path& path) {
  // On failure it returns an all-ones mode. Masked with 07777 that gives 07777, which never equals
  // an expected 0600, so a missing file fails the comparison.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
  return st.st_mode;
}

TEST(KeyFile, CreatesAPrivateFileThatOpensToTheReturnedAddress) {
  ScratchFolder folder;
  const fs::path destination = folder / "wallet.json";
  // A password of exactly kMaxPasswordBytes tests the upper edge of the accepted range during
  // creation.
  const std::string password(kMaxPasswordBytes, 'k');
  const SignerResult<Address> address = create_keystore(destination, password);
  ASSERT_TRUE(address) << address.error();

  struct stat st {};
  ASSERT_EQ(::lstat(destination.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The 07777 mask keeps the setuid, setgid and sticky bits along with the permissions, so the
  // file must be exactly owner read-write with nothing else.
  EXPECT_EQ(st.st_mode & 07777, 0600U);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // Only the destination remains, so whatever the creation wrote first was either renamed into
  // place or removed.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"wallet.json"});  // no temporary file left

  const SignerResult<std::string> text = read_private_keystore_file(destination);
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(validate_web3_keystore(*text));
  EXPECT_EQ(open_outcome(*text, password), address_hex(*address));
  // Dropping the first byte and appending "j" keeps the length at 1,024 bytes, so this password
  // passes the length check and fails only at decryption.
  EXPECT_EQ(open_outcome(*text, password.substr(1) + "j"), "invalid keystore or password");

  // A second wallet gets a different key, salt, IV and id.
  const fs::path second = folder / "second.json";
  const SignerResult<Address> other = create_keystore(second, password);
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(*other, *address);
  const auto first_fields = parse_web3_keystore_json(*text);
  const auto second_fields = parse_web3_keystore_json(read_file(second));
  ASSERT_TRUE(first_fields && second_fields);
  EXPECT_NE(first_fields->id, second_fields->id);
  EXPECT_NE(first_fields->crypto.kdfparams.salt, second_fields->crypto.kdfparams.salt);
  EXPECT_NE(first_fields->crypto.cipherparams.iv, second_fields->crypto.cipherparams.iv);
}

// The three destinations are a regular file, a symbolic link to a missing file, and a directory.
// None may be replaced or written through. For the link, this means nowhere.json must still not
// exist afterwards.
TEST(KeyFile, CreationNeverTouchesWhatIsAtTheDestination) {
  ScratchFolder folder;
  const std::string password = "a good password";
  const fs::path file = folder / "wallet.json";
  write_file(file, "existing content", 0600);
  const fs::path dangling = folder / "dangling.json";
  fs::create_symlink(folder / "nowhere.json", dangling);
  const fs::path directory = folder / "directory.json";
  fs::create_directory(directory);

  for (const fs::path& destination : {file, dangling, directory}) {
    SCOPED_TRACE(destination.filename());
    EXPECT_EQ(create_keystore(destination, password), std::unexpected(SignerError::kDestinationExists));
    // The destination is checked before the password.
    EXPECT_EQ(create_keystore(destination, "short"), std::unexpected(SignerError::kDestinationExists));
  }
  EXPECT_EQ(read_file(file), "existing content");
  EXPECT_EQ(fs::read_symlink(dangling), folder / "nowhere.json");
  EXPECT_FALSE(fs::exists(folder / "nowhere.json"));
  EXPECT_TRUE(fs::is_empty(directory));
  // The folder still holds exactly the three entries it started with.
  EXPECT_EQ(folder.names().size(), 3U);
}

// Each failure, whether from password length in either direction or from a missing parent folder,
// must leave the scratch folder empty.
TEST(KeyFile, AFailedCreationLeavesNoFile) {
  ScratchFolder folder;
  const struct {
    const char* name;
    fs::path destination;
    std::string password;
    SignerError error;
  } rows[] = {
      {"11-byte password", folder / "a.json", "eleven byte", SignerError::kPasswordLength},
      {"1,025-byte password", folder / "b.json", std::string(1025, 'p'), SignerError::kPasswordLength},
      {"missing folder", folder / "missing" / "wallet.json", "a good password",
       SignerError::kCannotCreatePrivateTemporaryFile},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(create_keystore(row.destination, row.password), std::unexpected(row.error));
  }
  EXPECT_TRUE(folder.names().empty());
}

TEST(KeyFile, WritingAKeyFileNeverReplacesOne) {
  ScratchFolder folder;
  const fs::path destination = folder / "wallet.json";
  const std::string text = read_file(testing::keyfile_dir() / "ethers-ascii.json");
  // The second write to the same path must fail and leave the first content and its 0600 mode
  // untouched, with no extra file beside it.
  ASSERT_TRUE(write_keystore_file(destination, text));
  EXPECT_EQ(read_file(destination), text);
  EXPECT_EQ(mode_of(destination) & 07777, 0600U);
  EXPECT_EQ(write_keystore_file(destination, "other"),
            std::unexpected(SignerError::kDestinationExistsOrCannotBeCreated));
  EXPECT_EQ(read_file(destination), text);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"wallet.json"});
}

// Points TMPDIR at an empty scratch folder, runs each public call in order, and checks after every
// call that nothing was left there. The second call depends on the first having created
// wallet.json. The expected array matches the calls index by index.
TEST(KeyFile, NoCallLeavesAnythingInTheTemporaryFolder) {
  ScratchFolder temporary;
  ScratchFolder wallet;
  const char* saved = std::getenv("TMPDIR");
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ASSERT_EQ(::setenv("TMPDIR", temporary.path().c_str(), 1), 0);

  const KnownKeyFile known = known_key_file("ethers-twelve.json");
  const std::string text = read_file(testing::keyfile_dir() / known.name);
  const std::string password = "a good password";
  const std::function<bool()> calls[] = {
      [&] { return create_keystore(wallet / "wallet.json", password).has_value(); },
      [&] { return create_keystore(wallet / "wallet.json", password).has_value(); },  // exists
      [&] { return create_keystore(wallet / "missing" / "wallet.json", password).has_value(); },
      [&] { return create_keystore(wallet / "other.json", "short").has_value(); },
      [&] { return open_keystore(text, known.password).has_value(); },
      [&] { return open_keystore(text, password).has_value(); },  // wrong password
      [&] { return open_keystore("{}", password).has_value(); },
      [&] { return read_private_keystore_file(wallet / "wallet.json").has_value(); },
  };
  const bool expected[] = {true, false, false, false, true, false, false, true};
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i](), expected[i]);
    EXPECT_TRUE(temporary.names().empty());
  }
  EXPECT_EQ(wallet.names(), std::vector<std::string>{"wallet.json"});

  if (previous) {
    ::setenv("TMPDIR", previous->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// ---- Reading ----

TEST(KeyFile, ReadsWithinTheLimitAndOnlyPrivateFilesWhenAsked) {
  // limit.json is exactly kMaxKeystoreBytes and is read whole. over.json is one byte more and is
  // refused whether or not privacy is required. The symbolic link and the named pipe are refused
  // as invalid. A missing file and a directory give the open message. shared.json is read (2
  // bytes) only when privacy is not required.
  ScratchFolder folder;
  const mode_t owner_only = 0600;
  const mode_t shared = 0644;
  write_file(folder / "limit.json", std::string(kMaxKeystoreBytes, ' '), owner_only);
  write_file(folder / "over.json", std::string(kMaxKeystoreBytes + 1, ' '), owner_only);
  write_file(folder / "shared.json", "{}", shared);
  fs::create_directory(folder / "folder.json");
  fs::create_symlink(folder / "limit.json", folder / "link.json");
  ASSERT_EQ(::mkfifo((folder / "pipe.json").c_str(), 0600), 0);

  const std::string invalid = "invalid file type, permissions or size";
  const std::string cannot_open = "cannot open regular file";
  const struct {
    const char* name;
    bool require_private;
    std::string outcome;  // the size read, or the message
  } rows[] = {
      {"limit.json", true, "65536"},
      {"over.json", true, invalid},
      {"over.json", false, invalid},
      {"shared.json", true, invalid},
      {"shared.json", false, "2"},
      {"missing.json", false, cannot_open},
      {"folder.json", false, cannot_open},
      {"link.json", false, invalid},
      {"pipe.json", false, invalid},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.require_private ? " private" : ""));
    const SignerResult<std::string> read = read_keystore_file(folder / row.name, row.require_private);
    EXPECT_EQ(read ? std::to_string(read->size()) : std::string(signer_error_text(read.error())),
              row.outcome);
  }
  EXPECT_EQ(read_private_keystore_file(folder / "shared.json"),
            std::unexpected(SignerError::kInvalidFileTypePermissionsOrSize));
}

// Some storage errors deliberately share a message: kNotFound with kOpenFailed, and
// kTempFileFailed with kProtectFailed. kMoveFailed maps to the message that a write onto an
// existing file produced in the test above.
TEST(KeyFile, EveryStorageFailureHasItsMessage) {
  using storage::AtomicWriteResult;
  using storage::PrivateReadError;
  const struct {
    PrivateReadError error;
    const char* message;
  } reads[] = {
      {PrivateReadError::kNotFound, "cannot open regular file"},
      {PrivateReadError::kOpenFailed, "cannot open regular file"},
      {PrivateReadError::kInspectFailed, "cannot inspect file"},
      {PrivateReadError::kInvalid, "invalid file type, permissions or size"},
      {PrivateReadError::kTooLarge, "file too large"},
      {PrivateReadError::kReadFailed, "cannot read file"},
  };
  for (const auto& row : reads) {
    EXPECT_EQ(signer_error_text(detail::keystore_read_error(row.error)), row.message);
  }
  const struct {
    AtomicWriteResult result;
    const char* message;
  } writes[] = {
      {AtomicWriteResult::kTempFileFailed, "cannot create private temporary file"},
      {AtomicWriteResult::kProtectFailed, "cannot create private temporary file"},
      {AtomicWriteResult::kWriteFailed, "cannot write keystore"},
      {AtomicWriteResult::kFlushFailed, "cannot sync keystore"},
      {AtomicWriteResult::kMoveFailed, "destination exists or cannot be created"},
      {AtomicWriteResult::kFolderCheckFailed, "directory sync failed; destination may exist"},
  };
  for (const auto& row : writes) {
    EXPECT_EQ(signer_error_text(detail::keystore_write_error(row.result)), row.message);
  }
}

// The open_outcome comparisons throughout these tests depend on these exact strings, so each
// remaining error's text is pinned here.
TEST(KeyFile, EveryMessageIsTheFixedText) {
  const struct {
    SignerError error;
    const char* text;
  } rows[] = {
      {SignerError::kDestinationExists, "destination exists"},
      {SignerError::kPasswordLength, "password must contain 12..1024 bytes"},
      {SignerError::kKeystoreCreationFailed, "keystore creation failed"},
      {SignerError::kUnsupportedKeystore, "invalid or unsupported Web3 v3 keystore"},
      {SignerError::kInvalidKeystoreOrPassword, "invalid keystore or password"},
  };
  for (const auto& row : rows) EXPECT_EQ(signer_error_text(row.error), row.text);
}

}  // namespace
}  // namespace orvex::signer
