// "orvex-pending.json" is read at every start and rewritten whenever the pending list changes:
// any content the reader accepts must be written so that it reads back as the same record and
// the file reaches a fixed point, or pending transfers could be lost across restarts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/product.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto journal = orvex::records::parse_journal_v_json(bytes);
  if (!journal) return 0;
  std::string written;
  orvex::records::write_journal_v(*journal, written);
  auto again = orvex::records::parse_journal_v_json(written);
  if (!again || !(*again == *journal)) std::abort();
  std::string rewritten;
  orvex::records::write_journal_v(*again, rewritten);
  if (rewritten != written) std::abort();
  return 0;
}
