/*
 * Checks how service error answers map to client error codes: each enumerator's text, the service
 * codes that pass through unchanged with the status they came with, the client's own codes that no
 * answer can produce, and how deeply nested bodies are treated. Small helpers build JSON bodies,
 * and describe turns each ApiError into one string so that every expectation compares the code and
 * the status together.
 */
#include "api/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace orvex::api {
namespace {

// Gives "CODE/status", for example kRateLimited with 400 becomes "RATE_LIMITED/400", so a wrong
// code or a wrong status fails the same comparison.
std::string describe(const ApiError& error) {
  return std::string(error.code_text()) + "/" + std::to_string(error.status);
}

// The smallest body the mapping reads a code from; the code is inserted without escaping, so
// callers pass plain code names only.
std::string error_body(std::string_view code) {
  return "{\"error\":{\"code\":\"" + std::string(code) + "\"}}";
}

// {"error":{"code":"RATE_LIMITED"},"pad":[[...]]} nesting `depth` containers in all.
std::string nested_body(std::size_t depth) {
  // Needs a depth of at least 1. Example: depth 3 gives two '[' and two ']', and with the outer
  // object the pad reaches three levels, while the error object only reaches two.
  const std::size_t arrays = depth - 1;  // the outer object is one level
  return "{\"error\":{\"code\":\"RATE_LIMITED\"},\"pad\":" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}";
}

// Callers test codes by enumerator (a 401 or "WALLET_UNREGISTERED" ends the session), so each
// enumerator must carry its own text, and each service code must map to the error code of the
// same name.
TEST(ApiErrorCodes, EveryEnumeratorHasItsOwnText) {
  // Only the enumerators listed here are checked; the last four are the client's own codes, which
  // the second test shows have no service counterpart.
  const std::pair<ApiErrorCode, std::string_view> codes[] = {
      {ApiErrorCode::kNotFound, "NOT_FOUND"},
      {ApiErrorCode::kStaleNonce, "STALE_NONCE"},
      {ApiErrorCode::kRateLimited, "RATE_LIMITED"},
      {ApiErrorCode::kDraftExpired, "DRAFT_EXPIRED"},
      {ApiErrorCode::kSelfTransfer, "SELF_TRANSFER"},
      {ApiErrorCode::kInvalidAmount, "INVALID_AMOUNT"},
      {ApiErrorCode::kDraftCancelled, "DRAFT_CANCELLED"},
      {ApiErrorCode::kDraftNotReady, "DRAFT_NOT_READY"},
      {ApiErrorCode::kInvalidAddress, "INVALID_ADDRESS"},
      {ApiErrorCode::kAccountConflict, "ACCOUNT_CONFLICT"},
      {ApiErrorCode::kTransferPending, "TRANSFER_PENDING"},
      {ApiErrorCode::kOperationPending, "OPERATION_PENDING"},
      {ApiErrorCode::kInsufficientFunds, "INSUFFICIENT_FUNDS"},
      {ApiErrorCode::kInvalidAccessCode, "INVALID_ACCESS_CODE"},
      {ApiErrorCode::kWalletUnregistered, "WALLET_UNREGISTERED"},
      {ApiErrorCode::kRecipientForbidden, "RECIPIENT_FORBIDDEN"},
      {ApiErrorCode::kInsufficientBalance, "INSUFFICIENT_BALANCE"},
      {ApiErrorCode::kWalletUpdateRequired, "WALLET_UPDATE_REQUIRED"},
      {ApiErrorCode::kOrvexWalletNotRouted, "ORVEX_WALLET_NOT_ROUTED"},
      {ApiErrorCode::kSessionExpired, "SESSION_EXPIRED"},
      {ApiErrorCode::kAccessDenied, "ACCESS_DENIED"},
      {ApiErrorCode::kApiUnavailable, "API_UNAVAILABLE"},
      {ApiErrorCode::kApiRejected, "API_REJECTED"},
  };
  for (const auto& [code, text] : codes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(api_error_code(code), text);
    const std::optional<ServiceErrorCode> service = service_error_code_from_text(text);
    // Codes the service cannot send give none here and are checked by their text alone.
    if (service) {
      EXPECT_EQ(to_api_error_code(*service), code);
    }
  }
  // A 401 keeps the code the answer names; the status does not replace it with a session code.
  EXPECT_EQ(map_error_answer(401, error_body("WALLET_UNREGISTERED")),
            (ApiError{ApiErrorCode::kWalletUnregistered, 401}));
}

TEST(ServiceErrorCodes, EveryListedCodePassesThroughAndNothingElse) {
  // The service's codes as the service writes them.
  const char* const listed[] = {
      "STALE_NONCE",         "RATE_LIMITED",         "DRAFT_EXPIRED",
      "SELF_TRANSFER",       "INVALID_AMOUNT",       "DRAFT_CANCELLED",
      "DRAFT_NOT_READY",     "INVALID_ADDRESS",      "ACCOUNT_CONFLICT",
      "TRANSFER_PENDING",    "OPERATION_PENDING",    "INSUFFICIENT_FUNDS",
      "INVALID_ACCESS_CODE", "WALLET_UNREGISTERED",  "RECIPIENT_FORBIDDEN",
      "INSUFFICIENT_BALANCE", "WALLET_UPDATE_REQUIRED", "ORVEX_WALLET_NOT_ROUTED",
  };
  for (const char* code : listed) {
    SCOPED_TRACE(code);
    // A client status and a server status are both tried, so the code must pass through whatever
    // the status class.
    EXPECT_EQ(describe(map_error_answer(400, error_body(code))), std::string(code) + "/400");
    EXPECT_EQ(describe(map_error_answer(502, error_body(code))), std::string(code) + "/502");
    ASSERT_TRUE(service_error_code_from_text(code).has_value());
    // The round trip from text to service code and back must return the same spelling.
    EXPECT_EQ(service_error_code(*service_error_code_from_text(code)), code);
  }
  // NOT_FOUND is honoured only with status 404; with 400 it falls back to API_REJECTED while the
  // status is kept.
  EXPECT_EQ(describe(map_error_answer(404, error_body("NOT_FOUND"))), "NOT_FOUND/404");
  EXPECT_EQ(describe(map_error_answer(400, error_body("NOT_FOUND"))), "API_REJECTED/400");
  // The client's own codes are never taken from an answer.
  for (const char* own : {"SESSION_EXPIRED", "ACCESS_DENIED", "API_UNAVAILABLE", "API_REJECTED"}) {
    SCOPED_TRACE(own);
    // The code falls back to API_REJECTED, but the answer's own status still comes through.
    EXPECT_EQ(describe(map_error_answer(418, error_body(own))), "API_REJECTED/418");
    EXPECT_FALSE(service_error_code_from_text(own).has_value());
  }
}

// kMaxErrorBodyDepth itself still parses; one level more makes the whole body count as not JSON,
// so even a readable code is dropped.
TEST(ServiceErrorCodes, NestingBeyondTheLimitCountsAsNotJson) {
  const struct {
    std::string body;
    const char* expected;
  } cases[] = {
      {nested_body(kMaxErrorBodyDepth), "RATE_LIMITED/400"},
      {nested_body(kMaxErrorBodyDepth + 1), "API_REJECTED/400"},
      // A megabyte of nesting, closed and unclosed: no crash, the status decides.
      {nested_body(500'000), "API_REJECTED/400"},
      {error_body("RATE_LIMITED") + std::string(1'000'000, '['), "API_REJECTED/400"},
      // Brackets inside strings, escaped quotes included, are not nesting.
      {"{\"error\":{\"code\":\"RATE_LIMITED\"},\"s\":\"\\\"" + std::string(300, '[') + "\"}",
       "RATE_LIMITED/400"},
  };
  for (const auto& c : cases) {
    // Only the first 80 characters go into the trace, because some bodies are a megabyte long.
    SCOPED_TRACE(c.body.substr(0, 80));
    EXPECT_EQ(describe(map_error_answer(400, c.body)), c.expected);
  }
}

}  // namespace
}  // namespace orvex::api
