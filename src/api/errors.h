// The codes a service request can fail with, and how a service error answer maps to one.
//
// A code never comes from the text of an answer except for the service's own codes listed in
// ServiceErrorCode, which pass through unchanged when the service names them exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::api {

// The codes the service may name at "/error/code" of an error answer that reach the caller
// unchanged, each with its text. "NOT_FOUND" passes only with HTTP status 404; the others with
// any status outside 200..299. Both enums below and the text table are made from this one list,
// so an enumerator can never stand for another code's text.
#define ORVEX_API_SERVICE_ERROR_CODES(CODE)             \
  CODE(kNotFound, "NOT_FOUND")                          \
  CODE(kStaleNonce, "STALE_NONCE")                      \
  CODE(kRateLimited, "RATE_LIMITED")                    \
  CODE(kDraftExpired, "DRAFT_EXPIRED")                  \
  CODE(kSelfTransfer, "SELF_TRANSFER")                  \
  CODE(kInvalidAmount, "INVALID_AMOUNT")                \
  CODE(kDraftCancelled, "DRAFT_CANCELLED")              \
  CODE(kDraftNotReady, "DRAFT_NOT_READY")               \
  CODE(kInvalidAddress, "INVALID_ADDRESS")              \
  CODE(kAccountConflict, "ACCOUNT_CONFLICT")            \
  CODE(kTransferPending, "TRANSFER_PENDING")            \
  CODE(kOperationPending, "OPERATION_PENDING")          \
  CODE(kInsufficientFunds, "INSUFFICIENT_FUNDS")        \
  CODE(kInvalidAccessCode, "INVALID_ACCESS_CODE")       \
  CODE(kWalletUnregistered, "WALLET_UNREGISTERED")      \
  CODE(kRecipientForbidden, "RECIPIENT_FORBIDDEN")      \
  CODE(kInsufficientBalance, "INSUFFICIENT_BALANCE")    \
  CODE(kWalletUpdateRequired, "WALLET_UPDATE_REQUIRED") \
  CODE(kOrvexWalletNotRouted, "ORVEX_WALLET_NOT_ROUTED")

#define ORVEX_API_ENUMERATOR(name, text) name,

// The service's own codes; the values are the first values of ApiErrorCode.
enum class ServiceErrorCode : std::uint8_t { ORVEX_API_SERVICE_ERROR_CODES(ORVEX_API_ENUMERATOR) };
inline constexpr std::size_t kServiceErrorCodeCount = 19;

// Every code of an ApiError: the service's own codes (same values as ServiceErrorCode), then
// the four that the client decides itself.
enum class [[nodiscard]] ApiErrorCode : std::uint8_t {
  ORVEX_API_SERVICE_ERROR_CODES(ORVEX_API_ENUMERATOR)
  kSessionExpired,  // "SESSION_EXPIRED": HTTP 401 without a listed code
  kAccessDenied,    // "ACCESS_DENIED": HTTP 403 without a listed code
  kApiUnavailable,  // "API_UNAVAILABLE": nothing sent, transport failure, answer too large, 5xx
  kApiRejected,     // "API_REJECTED": any other status outside 200..299 (3xx, other 4xx)
};
inline constexpr std::size_t kApiErrorCodeCount = 23;

#undef ORVEX_API_ENUMERATOR

// The upper-case text of a code, e.g. "API_UNAVAILABLE". Never empty.
std::string_view api_error_code(ApiErrorCode code) noexcept;
std::string_view service_error_code(ServiceErrorCode code) noexcept;

constexpr ApiErrorCode to_api_error_code(ServiceErrorCode code) noexcept {
  return static_cast<ApiErrorCode>(code);
}

// The service code whose text equals `text` byte for byte (case-sensitive, no trimming);
// none for any other text.
[[nodiscard]]
std::optional<ServiceErrorCode> service_error_code_from_text(std::string_view text) noexcept;

// The failure of one request.
struct [[nodiscard]] ApiError {
  ApiErrorCode code = ApiErrorCode::kApiUnavailable;
  // The HTTP status of a complete answer outside 200..299; 0 when nothing was sent, the
  // transport failed, the answer was too large or reading it failed.
  std::uint16_t status = 0;

  std::string_view code_text() const noexcept { return api_error_code(code); }
  bool operator==(const ApiError&) const = default;
};

// Error answers nested deeper than this many containers count as text that is not JSON: the
// service's error body is outside input and must not be able to exhaust the stack.
inline constexpr std::size_t kMaxErrorBodyDepth = 127;

// Maps a complete answer with a status outside 200..299 to its error.
// Takes: the HTTP status and the whole answer body (any bytes).
// Returns: {code, status}. The body is read as JSON (text that is not valid JSON, or that
// nests deeper than kMaxErrorBodyDepth, counts as JSON null); a string at "/error/code" that
// is a listed service code wins ("NOT_FOUND" only with 404). Otherwise 401 gives
// "SESSION_EXPIRED", 403 "ACCESS_DENIED", 500 and above "API_UNAVAILABLE", and every other
// status "API_REJECTED". Never fails, never throws.
ApiError map_error_answer(std::uint16_t status, std::string_view body) noexcept;

}  // namespace orvex::api
