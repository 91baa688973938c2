// The transfer signers' test vectors, made by an independent implementation
// (testdata/make_transfer_vectors.mjs), and the small helpers the transfer tests share.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "signer/error.h"
#include "signer/private_transfer.h"
#include "signer/u256.h"
#include "signer/wallet_signer.h"
#include "signer/test_support.h"

namespace orvex::signer::testing {

// The parsed testdata/transfer_vectors.json; a missing or unreadable file is a broken test.
inline const nlohmann::json& transfer_vectors() {
  static const nlohmann::json vectors = [] {
    std::ifstream file(std::string(ORVEX_SOURCE_DIR) + "/src/signer/testdata/transfer_vectors.json");
    if (!file) throw std::runtime_error("cannot open testdata/transfer_vectors.json");
    return nlohmann::json::parse(file);
  }();
  return vectors;
}

// The secp256k1 group order: a signature's s and its order-minus-s twin name the same key.
inline const U256 kGroupOrder =
    U256::from_be_bytes(hex32("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"));

// "ok" or the error's fixed text, so that tables of cases compare one string.
template <class T>
std::string outcome(const SignerResult<T>& result) {
  return result ? std::string("ok") : std::string(signer_error_text(result.error()));
}

// The text with its first letter a-f after the two-character prefix in upper case.
inline std::string upper_first_letter(std::string text) {
  for (std::size_t i = 2; i < text.size(); ++i) {
    if (text[i] >= 'a' && text[i] <= 'f') {
      text[i] = static_cast<char>(text[i] - 'a' + 'A');
      break;
    }
  }
  return text;
}

// The unlocked key of a vector's "key" text (64 hexadecimal digits).
inline WalletSigner key_from_hex(const std::string& text) { return test_signer(text); }

inline PrivateProfile profile_of(const nlohmann::json& json) {
  return PrivateProfile{json.at("chainId"), json.at("groupId"), json.at("forwarder"), json.at("token"),
                        json.at("recipients").get<std::vector<std::string>>()};
}

inline PrivateIntent intent_of(const nlohmann::json& json) {
  return PrivateIntent{json.at("recipient"), json.at("amount"), json.at("nonce"), json.at("deadline"),
                       json.at("gas")};
}

}  // namespace orvex::signer::testing
