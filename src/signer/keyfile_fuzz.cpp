// Feeds arbitrary bytes to the key-file reader and its check. Besides crashes and sanitizer
// reports it checks that the check accepts nothing the reader refuses and nothing but the one
// accepted shape. No key is derived: a derivation per input would starve the search.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signer/keyfile.h"

using namespace orvex::signer;

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_web3_keystore_json(text);
  const SignerResult<void> valid = validate_web3_keystore(text);
  if (valid) {
    require(parsed.has_value() && text.size() <= kMaxKeystoreBytes);
    const Crypto& crypto = parsed->crypto;
    require(parsed->version == 3 && parsed->id.size() == 36);
    require(crypto.cipher == "aes-128-ctr" && crypto.kdf == "scrypt");
    require(crypto.kdfparams.n == 8192 && crypto.kdfparams.r == 8 && crypto.kdfparams.p == 1 &&
            crypto.kdfparams.dklen == 32);
    require(crypto.kdfparams.salt.size() == 64 && crypto.cipherparams.iv.size() == 32 &&
            crypto.ciphertext.size() == 64 && crypto.mac.size() == 64);
  } else {
    require(valid.error() == SignerError::kUnsupportedKeystore);
  }
  return 0;
}
