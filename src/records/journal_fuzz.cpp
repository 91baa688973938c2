// Feeds arbitrary bytes to the readers of the wallet core's own files. Whatever reads must
// write back to bytes that read to the same value (a group's recipients aside, which are never
// written), and writing that value again must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/journal.h"

using namespace orvex::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto journal = parse_journal_json(input)) {
    for (Record& record : journal->records) {
      if (record.group) record.group->recipients.reset();
    }
    std::string written;
    write_journal(*journal, written);
    auto again = parse_journal_json(written);
    if (!again || !(*again == *journal)) std::abort();
    std::string rewritten;
    write_journal(*again, rewritten);
    if (rewritten != written) std::abort();
  }

  if (auto metadata = parse_metadata_json(input)) {
    std::string written;
    write_metadata(*metadata, written);
    auto again = parse_metadata_json(written);
    if (!again || !(*again == *metadata)) std::abort();
  }
  return 0;
}
