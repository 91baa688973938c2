// A minisign signer for tests: a fresh Ed25519 key made at test time, its public key file and
// setting, and signature files in the tool's own format. The program itself never signs.
#pragma once

#include <cryptopp/blake2.h>
#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace orvex::updater::testing {

struct TestSigningKey {
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

inline std::string_view as_chars(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline TestSigningKey make_test_key() {
  TestSigningKey key;
  CryptoPP::AutoSeededRandomPool rng;
  rng.GenerateBlock(key.seed.data(), key.seed.size());
  rng.GenerateBlock(key.key_id.data(), key.key_id.size());
  CryptoPP::ed25519Signer signer(key.seed.data());
  CryptoPP::ed25519Verifier verifier(signer);
  const auto& public_key = dynamic_cast<const CryptoPP::ed25519PublicKey&>(verifier.GetPublicKey());
  std::copy_n(public_key.GetPublicKeyBytePtr(), 32, key.public_key.begin());
  return key;
}

// The key id as the tool prints it: the 8 bytes read as a little-endian number, in hex.
inline std::string key_id_hex(const std::array<std::uint8_t, 8>& id) {
  std::string out;
  char digits[3];
  for (std::size_t i = id.size(); i-- > 0;) {
    std::snprintf(digits, sizeof digits, "%02X", id[i]);
    out += digits;
  }
  return out;
}

inline std::string public_key_line(const TestSigningKey& key) {
  std::string raw = "Ed";
  raw += as_chars(key.key_id.data(), key.key_id.size());
  raw += as_chars(key.public_key.data(), key.public_key.size());
  return encode_base64(raw);
}

inline std::string public_key_file_text(const TestSigningKey& key) {
  return "untrusted comment: minisign public key " + key_id_hex(key.key_id) + "\n" +
         public_key_line(key) + "\n";
}

// The "pubkey" setting: the base64 of the public key file's text.
inline std::string public_key_setting(const TestSigningKey& key) {
  return encode_base64(public_key_file_text(key));
}

inline std::array<std::uint8_t, 64> ed25519_sign(const TestSigningKey& key, std::string_view message) {
  CryptoPP::ed25519Signer signer(key.seed.data());
  CryptoPP::AutoSeededRandomPool rng;
  std::array<std::uint8_t, 64> signature{};
  signer.SignMessage(rng, reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size(),
                     signature.data());
  return signature;
}

// The signature file's text for `package`, as the tool writes it ("ED" unless `prehashed` is
// false, which gives the older "Ed" form).
inline std::string sign_file_text(const TestSigningKey& key, std::string_view package,
                                  std::string_view trusted_comment, bool prehashed = true) {
  std::array<std::uint8_t, 64> signature{};
  if (prehashed) {
    std::array<std::uint8_t, 64> digest{};
    CryptoPP::BLAKE2b hash;
    hash.CalculateDigest(digest.data(), reinterpret_cast<const CryptoPP::byte*>(package.data()),
                         package.size());
    signature = ed25519_sign(key, as_chars(digest.data(), digest.size()));
  } else {
    signature = ed25519_sign(key, package);
  }
  std::string raw = prehashed ? "ED" : "Ed";
  raw += as_chars(key.key_id.data(), key.key_id.size());
  raw += as_chars(signature.data(), signature.size());
  std::string covered(as_chars(signature.data(), signature.size()));
  covered += trusted_comment;
  const auto global = ed25519_sign(key, covered);
  return "untrusted comment: signature from minisign secret key\n" + encode_base64(raw) + "\n" +
         "trusted comment: " + std::string(trusted_comment) + "\n" +
         encode_base64(std::string(as_chars(global.data(), global.size()))) + "\n";
}

// A feed entry's "signature": the base64 of the signature file's text.
inline std::string sign_for_feed(const TestSigningKey& key, std::string_view package,
                                 std::string_view version, bool prehashed = true) {
  return encode_base64(sign_file_text(key, package,
                                      "timestamp:1700000000\tfile:orvex-wallet\tversion:" +
                                          std::string(version),
                                      prehashed));
}

}  // namespace orvex::updater::testing
