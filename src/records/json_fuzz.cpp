// Feeds arbitrary bytes to the strict reader: the draft view's record reader, the value skipper
// and a list of integers. Whatever reads must write back to bytes that read to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/common.h"
#include "records/json.h"

using namespace orvex::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto view = parse_whole<DraftView>(input, visit_draft_view)) {
    std::string written;
    write_draft_view(*view, written);
    auto again = parse_whole<DraftView>(written, visit_draft_view);
    if (!again || !(*again == *view)) std::abort();
  }

  JsonReader skipper(input);
  if (auto raw = skipper.skip_value()) {
    // The raw bytes of a value are themselves one complete value.
    JsonReader inner(*raw);
    auto same = inner.skip_value();
    if (!same || *same != *raw || !inner.finish()) std::abort();
  }

  JsonReader list(input);
  (void)list.read_list([&]() -> ReadStatus {
    auto value = list.read_i64();
    if (!value) return std::unexpected(value.error());
    return {};
  });
  return 0;
}
