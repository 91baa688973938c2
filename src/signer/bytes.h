// Fixed-width byte values and their hexadecimal text, as the signer names them.
#pragma once

#include "records/bytes.h"
#include "records/hex.h"

namespace orvex::signer {

// The records' own types, so that an address or digest read from a service answer is compared
// and signed as it is: an account address (the last 20 bytes of a public key's Keccak-256
// hash) and a 32-byte value (hashes, digests, group ids, the halves of a signature). The bytes
// are the member `bytes`.
using records::Address;
using records::Bytes32;

// The one hexadecimal rule, from the records (see records/hex.h).
using records::hex_decode;
using records::hex_decode_exact;
using records::hex_encode;
using records::hex_prefixed;

}  // namespace orvex::signer
