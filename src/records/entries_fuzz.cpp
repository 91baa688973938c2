// One target for every byte entry and parsed-value reader that has no target of its own: the
// first input byte picks the reader, the rest is the answer body or file. Records that the
// wallet writes back must read again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/interface.h"
#include "records/journal.h"
#include "records/login.h"
#include "records/product.h"
#include "records/profile.h"
#include "records/route.h"
#include "records/submission.h"

using namespace orvex::records;

namespace {

// Reads `bytes`, and if that succeeds writes the value and reads the output back: the value
// must survive unchanged.
template <class T, class Parse, class Write>
void round_trip(std::string_view bytes, Parse parse, Write write) {
  auto value = parse(bytes);
  if (!value) return;
  std::string written;
  write(*value, written);
  auto again = parse(written);
  if (!again || !(*again == *value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 11) {
    case 0: (void)parse_login_challenge_json(body); break;
    case 1: (void)parse_session_response_json(body); break;
    case 2: round_trip<OperationV>(body, parse_operation_v_json, write_operation_v); break;
    case 3: (void)parse_profile_v_json(body); break;
    case 4: (void)parse_profile_json(body); break;
    case 5: (void)parse_balances_json(body); break;
    case 6: (void)parse_balance_json(body); break;
    case 7: round_trip<Metadata>(body, parse_metadata_json, write_metadata); break;
    case 8: round_trip<Prepared>(body, parse_prepared_json, write_prepared); break;
    case 9: round_trip<RemoteOperation>(body, parse_remote_operation_json, write_remote_operation); break;
    default: {
      // Command arguments and the signer's request arrive as parsed values.
      const nlohmann::json value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
      if (value.is_discarded()) break;
      (void)read_transfer_input(value);
      (void)read_private_request(value);
      break;
    }
  }
  return 0;
}
