// Feeds arbitrary bytes to the strict decoder. Whatever it accepts, nested lists included,
// must encode back to exactly the same bytes: a value with two accepted spellings would let a
// stored transaction differ from the one it compares equal to.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "signer/rlp.h"

using namespace orvex::signer;

namespace {

// Re-encodes an item, descending into lists; none when an element inside fails to decode.
std::optional<std::vector<std::uint8_t>> reencode(const RlpItem& item) {
  std::vector<std::uint8_t> out;
  if (!item.is_list) {
    rlp_append_bytes(out, item.payload);
    return out;
  }
  auto elements = rlp_list_items(item.payload);
  if (!elements) return std::nullopt;
  std::vector<std::uint8_t> payload;
  for (const auto& element : *elements) {
    auto encoded = reencode(element);
    if (!encoded) return std::nullopt;
    payload.insert(payload.end(), encoded->begin(), encoded->end());
  }
  return rlp_list(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto item = rlp_decode(input);
  if (!item) return 0;
  auto encoded = reencode(*item);
  if (encoded && (encoded->size() != size || !std::equal(encoded->begin(), encoded->end(), data))) {
    std::abort();
  }
  if (auto value = rlp_uint64(*item)) {
    std::vector<std::uint8_t> out;
    rlp_append_uint(out, *value);
    if (out.size() != size || !std::equal(out.begin(), out.end(), data)) std::abort();
  }
  return 0;
}
