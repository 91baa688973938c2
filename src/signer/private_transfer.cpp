/*
 * Builds the byte encodings a private transfer needs: the token's transfer call, the forwarder's
 * execute call with its ABI tuple, and the typed-data digest of a forward request. Every value
 * goes out as 32-byte big-endian words through append_word; address_word right-aligns addresses,
 * and append_dynamic gives byte strings a length word and zero padding. encode_forwarder_execute
 * puts the selector in front of abi_encode_forward_request's words, while hash_forward_request
 * hashes the domain and the request separately before eip712_digest joins them. No state is kept
 * between calls.
 */
#include "signer/private_transfer.h"

#include <algorithm>
#include <string_view>

#include "signer/hash.h"

namespace orvex::signer {
namespace {

constexpr std::array<std::uint8_t, 4> kTransferSelector = {0xa9, 0x05, 0x9c, 0xbb};
constexpr std::array<std::uint8_t, 4> kExecuteSelector = {0xdf, 0x90, 0x5c, 0xaf};

// The Keccak-256 of this exact text is the domain's type hash, so any change to a name, type,
// space or field order changes every digest.
constexpr std::string_view kDomainType =
    "EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)";
// The field order here must match the order in which hash_forward_request appends the request's
// words.
constexpr std::string_view kForwardRequestType =
    "ForwardRequest(address from,address to,uint256 value,uint256 gas,uint256 nonce,uint48 "
    "deadline,bytes data)";

constexpr std::size_t kWord = 32;
// Head of the execute tuple: five static words and two offset words.
constexpr std::size_t kTupleHeadWords = 7;

void append_word(std::vector<std::uint8_t>& out, const Bytes32& word) {
  out.insert(out.end(), word.bytes.begin(), word.bytes.end());
}

// The address bytes fill the low-order end of the word; the leading bytes stay as Bytes32 starts
// them, which the layout test shows as 24 zero hex digits.
Bytes32 address_word(const Address& address) {
  Bytes32 word;
  std::ranges::copy(address.bytes, word.bytes.end() - address.bytes.size());
  return word;
}

Bytes32 u64_word(std::uint64_t value) { return U256::from_u64(value).to_be_bytes(); }

// Rounds up to a whole number of words: 0 stays 0, while 65 and 68 both become 96.
std::size_t padded(std::size_t length) { return (length + kWord - 1) / kWord * kWord; }

// A length word, then the bytes zero-padded to whole words.
void append_dynamic(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
  append_word(out, u64_word(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
  // Empty input yields only the zero length word; 68 bytes get 28 zero bytes of padding.
  out.insert(out.end(), padded(bytes.size()) - bytes.size(), 0);
}

}  // namespace

// Selector (4 bytes), recipient word (32) and amount word (32) make 68 bytes.
std::array<std::uint8_t, 68> encode_erc20_transfer(const Address& recipient, const U256& amount) {
  std::array<std::uint8_t, 68> out{};
  auto at = std::ranges::copy(kTransferSelector, out.begin()).out;
  at = std::ranges::copy(address_word(recipient).bytes, at).out;
  std::ranges::copy(amount.to_be_bytes().bytes, at);
  return out;
}

std::vector<std::uint8_t> abi_encode_forward_request(const ForwarderExecuteTuple& tuple) {
  // Offsets count from the start of the tuple, after the leading offset word: data sits past the
  // seven head words, 7 × 32 = 224 (0xe0). With 68 data bytes, the signature sits at 224 + 32 + 96
  // = 352 (0x160).
  const std::size_t data_offset = kTupleHeadWords * kWord;
  const std::size_t signature_offset = data_offset + kWord + padded(tuple.data.size());

  std::vector<std::uint8_t> out;
  // This is the exact final size: 1 offset word, 7 head words, 2 length words and both padded
  // bodies. With 68 and 65 bytes that is 320 + 96 + 96 = 512 bytes.
  out.reserve(kWord * (1 + kTupleHeadWords + 2) + padded(tuple.data.size()) +
              padded(tuple.signature.size()));
  append_word(out, u64_word(kWord));  // the tuple is dynamic: its offset comes first
  append_word(out, address_word(tuple.from));
  append_word(out, address_word(tuple.to));
  append_word(out, tuple.value.to_be_bytes());
  append_word(out, tuple.gas.to_be_bytes());
  // The deadline fills a whole word even though the ABI type is uint48; only callers keep it below
  // 2^48.
  append_word(out, u64_word(tuple.deadline));
  append_word(out, u64_word(data_offset));
  append_word(out, u64_word(signature_offset));
  append_dynamic(out, tuple.data);
  append_dynamic(out, tuple.signature);
  return out;
}

std::vector<std::uint8_t> encode_forwarder_execute(const ForwarderExecuteTuple& tuple) {
  std::vector<std::uint8_t> out(kExecuteSelector.begin(), kExecuteSelector.end());
  const std::vector<std::uint8_t> words = abi_encode_forward_request(tuple);
  out.insert(out.end(), words.begin(), words.end());
  return out;
}

Bytes32 hash_forward_request(const ForwardRequest& request, const ForwardDomain& domain) {
  std::vector<std::uint8_t> encoded;
  // Eight words is the size of the larger request encoding, so the buffer is not reallocated when
  // it is reused below.
  encoded.reserve(kWord * 8);
  append_word(encoded, keccak256(kDomainType));
  // String members of the domain enter as their Keccak-256 hashes, not as their text.
  append_word(encoded, keccak256(domain.name));
  append_word(encoded, keccak256(domain.version));
  append_word(encoded, domain.chain_id.to_be_bytes());
  append_word(encoded, address_word(domain.verifying_contract));
  const Bytes32 domain_separator = keccak256(encoded);

  // Reuses the buffer's capacity for the request's struct hash.
  encoded.clear();
  append_word(encoded, keccak256(kForwardRequestType));
  append_word(encoded, address_word(request.from));
  append_word(encoded, address_word(request.to));
  append_word(encoded, request.value.to_be_bytes());
  append_word(encoded, request.gas.to_be_bytes());
  append_word(encoded, request.nonce.to_be_bytes());
  append_word(encoded, u64_word(request.deadline));
  // The calldata is dynamic, so only its hash enters the struct encoding.
  append_word(encoded, keccak256(request.data));
  return eip712_digest(domain_separator, keccak256(encoded));
}

}  // namespace orvex::signer
