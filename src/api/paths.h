// The service's endpoint paths, relative to the client's base URL.
#pragma once

#include <string>
#include <string_view>

namespace orvex::api {

// POST, no session: {"address", optional "accessCode"} through post_json. The only path that
// carries the header "x-orvex-wallet: 1".
inline constexpr std::string_view kChallengePath = "/v1/auth/challenge";
// POST, no session: the log-in verification body.
inline constexpr std::string_view kVerifyPath = "/v1/auth/verify";
// POST with the ending session's token: an empty JSON object through post_json.
inline constexpr std::string_view kLogoutPath = "/v1/auth/logout";
// GET with the session token, no body.
inline constexpr std::string_view kProfilePath = "/v1/orvex/profile";
inline constexpr std::string_view kBalancePath = "/v1/orvex/balance";
inline constexpr std::string_view kHistoryPath = "/v1/orvex/history";
// POST with the session token: the transfer preparation body.
inline constexpr std::string_view kPreparePath = "/v1/orvex/prepare";

// "/v1/orvex/operations/" + operation_id: GET with the session token.
std::string operation_path(std::string_view operation_id);
// "/v1/orvex/drafts/" + operation_id: GET with the session token (the draft poll).
std::string draft_path(std::string_view operation_id);
// "/v1/orvex/drafts/" + draft_id + "/cancel": POST of an empty JSON object with the session token.
std::string cancel_draft_path(std::string_view draft_id);
// "/v1/orvex/drafts/" + draft_id + "/submit": POST of the submission body with the session token.
std::string submit_draft_path(std::string_view draft_id);

// The ids are inserted as given; the request core refuses a resulting path that could leave
// "/v1/" or change the request ('?', '#', '\', a "." or ".." segment), so an id from the
// service cannot redirect a request.

}  // namespace orvex::api
