/*
 * Reads the login challenge and session response records and writes the verify request. The
 * all-text records go through the shared detail helpers, which take a record shape and a table of
 * string members listed in the same order as the field specs. The session response is read field
 * by field so that its token lands directly in its wiping buffer. Each field enum's last value is
 * tied to its spec count by a static_assert, and the parse functions wrap the visitors in
 * parse_whole so that nothing but white space may follow.
 */
#include "records/login.h"

#include <expected>
#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

enum class LoginChallengeField : std::size_t {
  kChallengeId, kMessage, kNonce, kIssuedAt, kExpirationTime,
};
constexpr FieldSpec kLoginChallengeFields[] = {
    {"challengeId"}, {"message"}, {"nonce"}, {"issuedAt"}, {"expirationTime"}};
constexpr RecordShape kLoginChallengeShape{"LoginChallenge", kLoginChallengeFields};
// Adding a field spec without its enum value, or the reverse, stops compilation here.
static_assert(std::size(kLoginChallengeFields) ==
              std::to_underlying(LoginChallengeField::kExpirationTime) + 1);
// Kept in the order of kLoginChallengeFields, one member per field.
constexpr std::string LoginChallenge::* kLoginChallengeMembers[] = {
    &LoginChallenge::challenge_id, &LoginChallenge::message, &LoginChallenge::nonce,
    &LoginChallenge::issued_at, &LoginChallenge::expiration_time};

enum class SessionResponseField : std::size_t { kToken, kExpiresAt, kAddress };
constexpr FieldSpec kSessionResponseFields[] = {{"token"}, {"expiresAt"}, {"address"}};
constexpr RecordShape kSessionResponseShape{"SessionResponse", kSessionResponseFields};
static_assert(std::size(kSessionResponseFields) ==
              std::to_underlying(SessionResponseField::kAddress) + 1);

enum class VerifyRequestField : std::size_t { kChallengeId, kMessage, kSignature };
constexpr FieldSpec kVerifyRequestFields[] = {{"challengeId"}, {"message"}, {"signature"}};
constexpr RecordShape kVerifyRequestShape{"VerifyRequest", kVerifyRequestFields};
static_assert(std::size(kVerifyRequestFields) ==
              std::to_underlying(VerifyRequestField::kSignature) + 1);
constexpr std::string VerifyRequest::* kVerifyRequestMembers[] = {
    &VerifyRequest::challenge_id, &VerifyRequest::message, &VerifyRequest::signature};

}  // namespace

ReadResult<LoginChallenge> visit_login_challenge(JsonReader& reader) {
  return detail::read_text_record<LoginChallenge>(reader, kLoginChallengeShape,
                                                  kLoginChallengeMembers);
}

ReadResult<SessionResponse> visit_session_response(JsonReader& reader) {
  SessionResponse response;
  auto status = reader.read_record(kSessionResponseShape, [&](std::size_t index) -> ReadStatus {
    using enum SessionResponseField;
    switch (static_cast<SessionResponseField>(index)) {
      case kToken: {
        // Read straight into the wiping buffer, sized beforehand so that it never moves: no
        // plain copy of the token outlives the read. The decoded text is never longer than
        // its JSON form, which a throw-away reader measures.
        JsonReader probe(reader.input().substr(reader.position()));
        if (auto raw = probe.skip_value(); raw) response.token.reserve(raw->size());
        return reader.read_string_into(response.token.raw());
      }
      case kExpiresAt:
        return detail::store(reader.read_string(), response.expires_at);
      case kAddress:
        return detail::store(reader.read_string(), response.address);
    }
    // Reached only for an index outside the enum, and it keeps every path returning a status.
    return std::unexpected(reader.error("unreachable field"));
  });
  if (!status) return std::unexpected(std::move(status.error()));
  return response;
}

ReadResult<LoginChallenge> parse_login_challenge_json(std::string_view bytes) {
  return parse_whole<LoginChallenge>(bytes, visit_login_challenge);
}

ReadResult<SessionResponse> parse_session_response_json(std::string_view bytes) {
  return parse_whole<SessionResponse>(bytes, visit_session_response);
}

void write_verify_request(const VerifyRequest& request, std::string& out) {
  detail::write_text_record(request, kVerifyRequestShape, kVerifyRequestMembers, out);
}

}  // namespace orvex::records
