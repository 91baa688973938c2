/*
 * Builds sign-in messages for the service, checks challenges, and signs the ones it accepts.
 * check_siwe_challenge parses the challenge's times, bounds its size and nonce format, and checks
 * the time window against now_ms. It then rebuilds the message from the challenge's fields for
 * each accepted statement and requires an exact match with the text offered. sign_siwe_challenge
 * runs that check first, then hashes the message with the personal-message prefix and signs it
 * with the wallet key.
 */
#include "signer/siwe.h"

#include <limits>

#include "signer/canonical.h"
#include "signer/chain.h"
#include "signer/ecdsa.h"
#include "signer/hash.h"

namespace orvex::signer {

const std::string_view kServiceHost = ORVEX_SERVICE_HOST;
const std::string_view kServiceUri = "https://" ORVEX_SERVICE_HOST;

namespace {

// Time arithmetic clamps at the limits of the type: a hostile timestamp near the edge of the
// representable range must give a refusal, never a wrapped value that happens to pass.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  // Example: a = INT64_MAX - 1 and b = 5 overflow, so the result is INT64_MAX and the later
  // comparison refuses.
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  // Subtracting a negative can only overflow upward, and subtracting a positive only downward.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

[[nodiscard]] bool is_lowercase_hex_nonce(std::string_view nonce) noexcept {
  // Exactly 32 lowercase hex digits are required; uppercase is refused, so each nonce has one
  // spelling.
  if (nonce.size() != 32) return false;
  for (char c : nonce) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string build_siwe_message(const Address& address, std::string_view nonce,
                               std::string_view issued_at, std::string_view expiration_time,
                               std::string_view statement, std::string_view service_host) {
  std::string message;
  // The host is counted twice because it appears in both the opening line and the URI line.
  message.reserve(256 + statement.size() + nonce.size() + issued_at.size() +
                  expiration_time.size() + 2 * service_host.size());
  message.append(service_host).append(" wants you to sign in with your Ethereum account:\n");
  message.append(checksummed_address_text(address)).append("\n\n");
  message.append(statement).append("\n\n");
  message.append("URI: https://").append(service_host).append("\n");
  message.append("Version: 1\n");
  message.append("Chain ID: ").append(std::to_string(kOrvexChainId)).append("\n");
  message.append("Nonce: ").append(nonce).append("\n");
  message.append("Issued At: ").append(issued_at).append("\n");
  message.append("Expiration Time: ").append(expiration_time);
  return message;
}

SignerResult<void> check_siwe_challenge(const records::LoginChallenge& challenge,
                                        const Address& address, std::int64_t now_ms) {
  // A time that does not parse returns the parser's own error, before any other rule is checked.
  const auto issued_at = parse_rfc3339_millis(challenge.issued_at);
  if (!issued_at) return std::unexpected(issued_at.error());
  const auto expires_at = parse_rfc3339_millis(challenge.expiration_time);
  if (!expires_at) return std::unexpected(expires_at.error());

  const auto refuse = std::unexpected(SignerError::kInvalidSiweChallenge);
  if (!is_canonical_operation_id(challenge.challenge_id)) return refuse;
  // Bounded before any comparison: the service's text is never worked on beyond this size.
  if (challenge.message.size() > kMaxSiweMessageBytes) return refuse;
  if (!is_lowercase_hex_nonce(challenge.nonce)) return refuse;

  // The issue time must fall within kMaxIssuedAheadMs ahead of now_ms and kMaxIssuedBehindMs
  // behind it. Saturation keeps an extreme now_ms from wrapping past either bound.
  if (*issued_at > saturating_add(now_ms, kMaxIssuedAheadMs)) return refuse;
  if (*issued_at < saturating_sub(now_ms, kMaxIssuedBehindMs)) return refuse;
  // A challenge that has already expired, or that expires no later than it was issued, is refused.
  if (*expires_at <= now_ms || *expires_at <= *issued_at) return refuse;
  if (saturating_sub(*expires_at, *issued_at) > kMaxLifetimeMs) return refuse;

  // The challenge passes only if its message equals, byte for byte, one rebuilt from this address,
  // its nonce and its times with one of the two statements. The five-argument call leaves
  // service_host to its declared default.
  for (std::string_view statement : {kProductStatement, kDemoStatement}) {
    if (build_siwe_message(address, challenge.nonce, challenge.issued_at,
                           challenge.expiration_time, statement) == challenge.message) {
      return {};
    }
  }
  return refuse;
}

Bytes32 personal_message_hash(std::string_view message) {
  // The length goes in as decimal text of the byte count; for example, "hi" hashes "\x19Ethereum
  // Signed Message:\n2hi".
  std::string prefixed = "\x19" "Ethereum Signed Message:\n";
  prefixed.append(std::to_string(message.size())).append(message);
  return keccak256(prefixed);
}

SignerResult<std::string> sign_siwe_challenge(const WalletSigner& signer,
                                              const records::LoginChallenge& challenge,
                                              std::int64_t now_ms) {
  if (auto checked = check_siwe_challenge(challenge, signer.address(), now_ms); !checked) {
    return std::unexpected(checked.error());
  }
  const auto signature = signer.sign_digest(personal_message_hash(challenge.message));
  // Every signing failure is reported as the same error, whatever the signer's reason.
  if (!signature) return std::unexpected(SignerError::kSiweSigningFailed);
  return signature_text(*signature, 27);
}

}  // namespace orvex::signer
