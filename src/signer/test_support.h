// Helpers shared by the signer's tests: fixed-width values from hexadecimal literals and the
// vectors computed by an independent implementation (testdata/make_vectors.mjs).
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "signer/bytes.h"
#include "signer/secret_key.h"
#include "signer/wallet_signer.h"

namespace orvex::signer::testing {

// The bytes of a hexadecimal literal of exactly N bytes; a malformed literal is a broken test.
template <std::size_t N>
records::FixedBytes<N> from_hex(std::string_view text) {
  records::FixedBytes<N> value;
  if (!hex_decode_exact(text, value.bytes)) throw std::invalid_argument("bad test literal");
  return value;
}

// Lowercase digits without prefix, for comparing with published hashes.
template <std::size_t N>
std::string hex(const records::FixedBytes<N>& value) {
  return hex_encode(value.bytes);
}

inline Bytes32 hex32(std::string_view text) { return from_hex<32>(text); }

// The unlocked signer of a key given as 64 hexadecimal digits; a key that is no valid scalar
// is a broken test.
inline WalletSigner test_signer(std::string_view key_hex) {
  return WalletSigner::from_secret_key(SecretKey(from_hex<32>(key_hex).bytes)).value();
}

// The lines of testdata/vectors.txt whose first field is `kind`, split at spaces.
inline std::vector<std::vector<std::string>> vectors(std::string_view kind) {
  std::ifstream file(std::string(ORVEX_SOURCE_DIR) + "/src/signer/testdata/vectors.txt");
  if (!file) throw std::runtime_error("cannot open testdata/vectors.txt");
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string field; fields >> field;) row.push_back(field);
    if (!row.empty() && row[0] == kind) rows.push_back(std::move(row));
  }
  if (rows.empty()) throw std::runtime_error("no vectors of this kind");
  return rows;
}

// testdata/signing_vectors.json (testdata/make_signing_vectors.mjs): log-in messages and
// product-token transfers with the hashes, digests and signatures computed for them.
inline const nlohmann::json& signing_vectors() {
  static const nlohmann::json vectors = [] {
    std::ifstream file(std::string(ORVEX_SOURCE_DIR) + "/src/signer/testdata/signing_vectors.json");
    if (!file) throw std::runtime_error("cannot open testdata/signing_vectors.json");
    return nlohmann::json::parse(file);
  }();
  return vectors;
}

}  // namespace orvex::signer::testing
