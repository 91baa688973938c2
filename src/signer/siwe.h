// The log-in message: a sign-in text in the EIP-4361 format, signed as an EIP-191 personal
// message. The service composes the message; the wallet does not trust that text. It checks
// every field of the challenge, rebuilds the message from those fields and its own constants,
// and signs only a message that is byte for byte one it would have written itself, so a
// challenge for another account, host, chain or time window is never signed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/login.h"
#include "signer/bytes.h"
#include "signer/error.h"
#include "signer/wallet_signer.h"

namespace orvex::signer {

// The host the message names: the host of the build's service origin (the build setting
// ORVEX_SERVICE_BASE_URL), without scheme, port or path.
extern const std::string_view kServiceHost;
// The URI the message names: "https://" and kServiceHost, no path, no trailing slash.
extern const std::string_view kServiceUri;

// The two statements a log-in message may carry, tried in this order.
inline constexpr std::string_view kProductStatement = "Sign in to Orvex network.";
inline constexpr std::string_view kDemoStatement = "Sign in to Pelmora demo network.";

// Limits of a challenge's time window, in milliseconds: issued at most kMaxIssuedAhead after
// now and at most kMaxIssuedBehind before it; expiring at most kMaxLifetime after issue.
inline constexpr std::int64_t kMaxIssuedAheadMs = 30'000;
inline constexpr std::int64_t kMaxIssuedBehindMs = 300'000;
inline constexpr std::int64_t kMaxLifetimeMs = 300'000;
// The longest message the service may send.
inline constexpr std::size_t kMaxSiweMessageBytes = 2048;

// Takes the account address, the nonce, issued-at and expiration texts exactly as the service
// sent them, a statement and the host to name (kServiceHost unless a test names another).
// Returns the eleven lines, joined by single line feeds with none after the last:
//   <host> wants you to sign in with your Ethereum account:
//   <address in its checksummed mixed case>
//   (empty)
//   <statement>
//   (empty)
//   URI: https://<host>
//   Version: 1
//   Chain ID: 263031
//   Nonce: <nonce>
//   Issued At: <issued_at>
//   Expiration Time: <expiration_time>
// Cannot fail.
std::string build_siwe_message(const Address& address, std::string_view nonce,
                               std::string_view issued_at, std::string_view expiration_time,
                               std::string_view statement,
                               std::string_view service_host = kServiceHost);

// Takes a log-in challenge as received, the signer's address and now (milliseconds since the
// Unix epoch). Returns success when, in this order: issuedAt and then expirationTime are
// RFC 3339 date-times; challengeId is a canonical operation id; the message is at most 2048
// bytes; the nonce is 32 lowercase hexadecimal digits; issuedAt lies at most 30 s after and at
// most 300 s before now; expirationTime lies after now and after issuedAt and at most 300 s
// after issuedAt; and the message equals build_siwe_message of these fields with the product
// statement or, failing that, the demo statement.
// Errors: kInvalidTimestamp (issuedAt or expirationTime unreadable; decided before anything
// else), kInvalidSiweChallenge (any other check).
[[nodiscard]]
SignerResult<void> check_siwe_challenge(const records::LoginChallenge& challenge,
                                        const Address& address, std::int64_t now_ms);

// Takes a message; returns its EIP-191 personal-message hash: Keccak-256 of the byte 0x19,
// "Ethereum Signed Message:", a line feed, the message's byte length in decimal, the message.
Bytes32 personal_message_hash(std::string_view message);

// Takes the unlocked signer, a log-in challenge as received and now (milliseconds). Checks the
// challenge against the signer's own address (check_siwe_challenge), then signs the personal-
// message hash of the challenge's message. Returns "0x" and 130 lowercase hexadecimal digits:
// r, s (low half of the order, RFC 6979 nonce) and v = 27 + the recovery parity.
// Errors: those of check_siwe_challenge unchanged; kSiweSigningFailed when the key cannot sign
// (wiped signer). Changes neither argument.
[[nodiscard]]
SignerResult<std::string> sign_siwe_challenge(const WalletSigner& signer,
                                              const records::LoginChallenge& challenge,
                                              std::int64_t now_ms);

}  // namespace orvex::signer
