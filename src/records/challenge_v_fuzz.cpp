// Draft-poll answers come from the network: the reader must refuse or accept any bytes
// without crashing, and accept nothing that has content after the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/product.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto answer = orvex::records::parse_challenge_v_json(bytes);
  if (!answer) return 0;
  const std::string trailing = std::string(bytes) + " x";
  if (orvex::records::parse_challenge_v_json(trailing)) std::abort();
  return 0;
}
