// Error answers are outside input: whatever the service sends, the mapping must end with one
// of the fixed codes and the status it was given, without crashing or running out of stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  const orvex::api::ApiError error = orvex::api::map_error_answer(status, body);
  if (error.status != status) std::abort();
  if (static_cast<std::size_t>(error.code) >= orvex::api::kApiErrorCodeCount) std::abort();
  if (error.code == orvex::api::ApiErrorCode::kNotFound && status != 404) std::abort();
  return 0;
}
