// The size and form rule for everything the service answers, and for the pending file read back
// at open.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/errors.h"
#include "records/json.h"

namespace orvex::core {

// The largest answer body read (the one answer cap of the records); one byte more is refused
// without being parsed.
inline constexpr std::size_t kMaxResponseBytes = records::kMaxAnswerBytes;

// Takes a body and the strict byte-entry reader of the expected record (a callable taking a
// std::string_view and returning records::ReadResult<T>, such as records::parse_history_v_json).
// Returns the record.
// Errors, in this order: kResponseTooLarge (more than kMaxResponseBytes bytes; the reader is
// not called); kInvalidResponse (the reader refuses the body). The reader's diagnostic is
// dropped: it describes the service's bytes, and no caller shows it.
template <class Reader>
[[nodiscard]] auto read_response_body(std::string_view body, Reader&& reader)
    -> CoreResult<typename std::invoke_result_t<Reader&, std::string_view>::value_type> {
  if (body.size() > kMaxResponseBytes) {
    return std::unexpected(CoreError(WalletErrorCode::kResponseTooLarge));
  }
  auto parsed = reader(body);
  if (!parsed) return std::unexpected(CoreError(WalletErrorCode::kInvalidResponse));
  return std::move(*parsed);
}

}  // namespace orvex::core
