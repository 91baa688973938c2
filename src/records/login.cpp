#include "records/login.h"

#include <expected>
#include <utility>

#include "records/record_io.h"

namespace orvex::records {
namespace {

constexpr FieldSpec kLoginChallengeFields[] = {
    {"challengeId"}, {"message"}, {"nonce"}, {"issuedAt"}, {"expirationTime"}};
constexpr RecordShape kLoginChallengeShape{"LoginChallenge", kLoginChallengeFields};
constexpr std::string LoginChallenge::* kLoginChallengeMembers[] = {
    &LoginChallenge::challenge_id, &LoginChallenge::message, &LoginChallenge::nonce,
    &LoginChallenge::issued_at, &LoginChallenge::expiration_time};

constexpr FieldSpec kSessionResponseFields[] = {{"token"}, {"expiresAt"}, {"address"}};
constexpr RecordShape kSessionResponseShape{"SessionResponse", kSessionResponseFields};

constexpr FieldSpec kVerifyRequestFields[] = {{"challengeId"}, {"message"}, {"signature"}};
constexpr RecordShape kVerifyRequestShape{"VerifyRequest", kVerifyRequestFields};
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
    switch (index) {
      case 0: {
        // Read straight into the wiping buffer, sized beforehand so that it never moves: no
        // plain copy of the token outlives the read. The decoded text is never longer than
        // its JSON form, which a throw-away reader measures.
        JsonReader probe(reader.input().substr(reader.position()));
        if (auto raw = probe.skip_value(); raw) response.token.reserve(raw->size());
        return reader.read_string_into(response.token.raw());
      }
      case 1:
        return detail::store(reader.read_string(), response.expires_at);
      default:
        return detail::store(reader.read_string(), response.address);
    }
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
