// Private transfers: a settlement group's token moved from the wallet to a recipient through
// the group's forwarder contract. The wallet sends no transaction of its own; it signs a typed
// ForwardRequest that asks the forwarder to call the token's transfer(address,uint256) in the
// wallet's name.
//
// This header holds the inputs as the wallet core states them and the fixed encodings: the
// token call, the forwarder's execute call and the request's typed-data digest. Signing is
// reached through private_request.h. All functions are pure and safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "signer/bytes.h"
#include "signer/u256.h"

namespace orvex::signer {

// The settlement group a private transfer belongs to, as texts: the decimal chain id, the
// group id ("0x" and 64 hexadecimal digits), the forwarder and token contracts, and the
// addresses the group allows as recipients.
struct PrivateProfile {
  std::string chain_id;
  std::string group_id;
  std::string forwarder;
  std::string token;
  std::vector<std::string> recipients;
};

// The transfer, as texts: recipient address, amount in the token's base units, and the
// request's nonce, deadline (Unix seconds) and gas, all decimal.
struct PrivateIntent {
  std::string recipient;
  std::string amount;
  std::string nonce;
  std::string deadline;
  std::string gas;
};

// The request's deadline is a uint48 on the forwarder: every deadline is below this.
inline constexpr std::uint64_t kForwardDeadlineLimit = std::uint64_t{1} << 48;

// The typed struct that is signed. `deadline` is a uint48: callers keep it below 2^48.
struct ForwardRequest {
  Address from;
  Address to;
  U256 value;
  U256 gas;
  U256 nonce;
  std::uint64_t deadline = 0;
  std::vector<std::uint8_t> data;
};

// The typed-data domain of a group's forwarder (no salt).
struct ForwardDomain {
  std::string name;
  std::string version;
  U256 chain_id;
  Address verifying_contract;
};

// The argument of the forwarder's execute call: the request without its nonce, and the
// signature. `deadline` is a uint48: callers keep it below 2^48.
struct ForwarderExecuteTuple {
  Address from;
  Address to;
  U256 value;
  U256 gas;
  std::uint64_t deadline = 0;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> signature;
};

// The domain name of a group: this prefix followed by the group id text as the caller wrote it.
inline constexpr std::string_view kForwardDomainPrefix = "PelmoraPente:";

// Takes a recipient and an amount; returns the 68 bytes of the token call
// transfer(address,uint256): selector a9059cbb, the address left-padded to 32 bytes, the
// amount as 32 bytes big-endian. Cannot fail.
std::array<std::uint8_t, 68> encode_erc20_transfer(const Address& recipient, const U256& amount);

// Takes the execute argument; returns its standard ABI encoding as one dynamic tuple (without
// a selector): the offset word 0x20, the five static words, the offsets of data and signature
// within the tuple, then each as a length word and its bytes zero-padded to a multiple of 32.
// Cannot fail.
std::vector<std::uint8_t> abi_encode_forward_request(const ForwarderExecuteTuple& tuple);

// Takes the execute argument; returns the forwarder call: the selector df905caf of
// execute((address,address,uint256,uint256,uint48,bytes,bytes)) followed by
// abi_encode_forward_request(tuple). Cannot fail.
std::vector<std::uint8_t> encode_forwarder_execute(const ForwarderExecuteTuple& tuple);

// Takes a request and its domain; returns the 32-byte typed-data digest that is signed:
// Keccak-256 of 0x19 0x01, the domain separator and the request's struct hash. Cannot fail.
Bytes32 hash_forward_request(const ForwardRequest& request, const ForwardDomain& domain);

}  // namespace orvex::signer
