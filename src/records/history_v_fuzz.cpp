// History answers come from the network and their operations are written again into the
// interface payload: whatever is read must be written in a form that reads back as the same
// operations and writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/product.h"

namespace {

std::string write_history(const orvex::records::HistoryV& history) {
  std::string out = "{\"operations\":[";
  for (std::size_t i = 0; i < history.operations.size(); ++i) {
    if (i != 0) out.push_back(',');
    orvex::records::write_operation_v(history.operations[i], out);
  }
  out += "]}";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto history = orvex::records::parse_history_v_json(bytes);
  if (!history) return 0;
  const std::string written = write_history(*history);
  auto again = orvex::records::parse_history_v_json(written);
  if (!again || !(*again == *history)) std::abort();
  if (write_history(*again) != written) std::abort();
  return 0;
}
