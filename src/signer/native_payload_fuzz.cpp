// Feeds arbitrary bytes, as the raw transaction text of a journal record, to the native payload
// check. The owner is an address nobody holds the key of, so no input may ever be accepted:
// an acceptance would mean that a field, the text or the signature went unchecked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "signer/bytes.h"
#include "signer/hash.h"
#include "signer/native.h"

using namespace orvex::signer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string kOwner = "0x" + std::string(39, '0') + "1";
  static const std::string kRecipient = "0x" + std::string(40, 'b');
  const std::span<const std::uint8_t> bytes(data, size);
  // Both the bytes as they are and their hexadecimal text, so that the decoder sees structure.
  const SignedNativeTransfer as_hex{hex_prefixed(bytes), ""};
  const SignedNativeTransfer as_text{std::string(reinterpret_cast<const char*>(data), size), ""};
  for (const auto& stored : {as_hex, as_text}) {
    for (const char* amount : {"1000", "1"}) {
      SignedNativeTransfer with_hash = stored;
      if (auto raw = hex_decode(stored.raw_transaction)) with_hash.transaction_hash = hex_prefixed(keccak256(*raw).bytes);
      if (verify_native_payload(with_hash, kOwner, kRecipient, amount, "3")) std::abort();
    }
  }
  return 0;
}
