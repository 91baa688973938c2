#include "api/errors.h"

#include <nlohmann/json.hpp>

namespace orvex::api {
namespace {

// The code texts in ApiErrorCode order: the service's own, from their list, then the client's.
#define ORVEX_API_CODE_TEXT(name, text) text,
constexpr std::array<std::string_view, kApiErrorCodeCount> kCodeNames = {
    ORVEX_API_SERVICE_ERROR_CODES(ORVEX_API_CODE_TEXT)
    "SESSION_EXPIRED",
    "ACCESS_DENIED",
    "API_UNAVAILABLE",
    "API_REJECTED",
};
#undef ORVEX_API_CODE_TEXT
static_assert(static_cast<std::size_t>(ApiErrorCode::kApiRejected) + 1 == kApiErrorCodeCount);
static_assert(static_cast<std::size_t>(ServiceErrorCode::kOrvexWalletNotRouted) + 1 ==
              kServiceErrorCodeCount);
static_assert(static_cast<std::size_t>(ApiErrorCode::kSessionExpired) == kServiceErrorCodeCount);

// The deepest nesting of containers in `text`, counted outside strings, stopping as soon as it
// passes `limit`. Exact for valid JSON; for anything else the parser rejects the text anyway.
std::size_t nesting_depth(std::string_view text, std::size_t limit) noexcept {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > limit) break;
      }
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// The listed service code at "/error/code", if the body is JSON and names one.
[[nodiscard]] std::optional<ServiceErrorCode> named_service_code(std::string_view body) noexcept {
  if (nesting_depth(body, kMaxErrorBodyDepth) > kMaxErrorBodyDepth) return std::nullopt;
  try {
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    // The pointer "/error/code" only resolves through objects here: an array has no member
    // named "error" or "code".
    if (!value.is_object()) return std::nullopt;
    const auto error = value.find("error");
    if (error == value.end() || !error->is_object()) return std::nullopt;
    const auto code = error->find("code");
    if (code == error->end() || !code->is_string()) return std::nullopt;
    return service_error_code_from_text(code->get_ref<const std::string&>());
  } catch (...) {
    // Only memory exhaustion can get here; the body then counts as not JSON.
    return std::nullopt;
  }
}

}  // namespace

std::string_view api_error_code(ApiErrorCode code) noexcept {
  const auto index = static_cast<std::size_t>(code);
  return index < kCodeNames.size() ? kCodeNames[index] : kCodeNames.back();
}

std::string_view service_error_code(ServiceErrorCode code) noexcept {
  return api_error_code(to_api_error_code(code));
}

std::optional<ServiceErrorCode> service_error_code_from_text(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kServiceErrorCodeCount; ++i) {
    if (kCodeNames[i] == text) return static_cast<ServiceErrorCode>(i);
  }
  return std::nullopt;
}

ApiError map_error_answer(std::uint16_t status, std::string_view body) noexcept {
  if (const auto named = named_service_code(body)) {
    if (*named != ServiceErrorCode::kNotFound || status == 404) {
      return ApiError{to_api_error_code(*named), status};
    }
  }
  if (status == 401) return ApiError{ApiErrorCode::kSessionExpired, status};
  if (status == 403) return ApiError{ApiErrorCode::kAccessDenied, status};
  if (status >= 500) return ApiError{ApiErrorCode::kApiUnavailable, status};
  return ApiError{ApiErrorCode::kApiRejected, status};
}

}  // namespace orvex::api
