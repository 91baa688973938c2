// Records of the challenge-and-response log-in to the service: the log-in challenge and the
// session answer as read, the verification request as written.
#pragma once

#include <string>
#include <string_view>

#include "records/json.h"
#include "records/secret.h"

namespace orvex::records {

// Answer of POST /v1/auth/challenge. Every text is kept exactly as received: the signer
// rebuilds the message from the other fields and compares, so nothing is re-formatted.
struct LoginChallenge {
  std::string challenge_id;
  std::string message;
  std::string nonce;
  std::string issued_at;
  std::string expiration_time;

  bool operator==(const LoginChallenge&) const = default;
};

// Answer of POST /v1/auth/verify. The token is the bearer credential of every later request,
// so it is held in wiping storage from the moment it is read.
struct SessionResponse {
  SecretString token;
  std::string expires_at;
  std::string address;
};

// Body of POST /v1/auth/verify; written only.
struct VerifyRequest {
  std::string challenge_id;
  std::string message;
  std::string signature;
};

// Reads a LoginChallenge in the object form (keys challengeId, message, nonce, issuedAt,
// expirationTime, any order) or the array form (five texts in that order). Every field is a
// required text; unknown, repeated or missing keys, null and non-string values fail.
[[nodiscard]] ReadResult<LoginChallenge> visit_login_challenge(JsonReader& reader);

// Reads a SessionResponse (keys token, expiresAt, address; three texts) the same way.
[[nodiscard]] ReadResult<SessionResponse> visit_session_response(JsonReader& reader);

// Byte entries: the whole of `bytes` must be the record, with only JSON white space around it.
// They return the record or the ReadError of the first broken rule.
[[nodiscard]] ReadResult<LoginChallenge> parse_login_challenge_json(std::string_view bytes);
[[nodiscard]] ReadResult<SessionResponse> parse_session_response_json(std::string_view bytes);

// Appends {"challengeId":…,"message":…,"signature":…} in that order, compact. Line feeds of
// the message are written as escapes, so the body is one line. Cannot fail.
void write_verify_request(const VerifyRequest& request, std::string& out);

}  // namespace orvex::records
