#include "core/journal_checks.h"

#include <algorithm>

namespace orvex::core {

CoreStatus validate_journal_records(const std::vector<records::Record>& records,
                                    std::string_view /*owner*/) {
  // Until every record rule is in place, a journal that holds records is refused rather than
  // accepted unchecked: an unchecked record could block transfers on a forged status or feed a
  // wrong sender to the unlock.
  if (!records.empty()) return std::unexpected(CoreError(WalletErrorCode::kJournalMismatch));
  return {};
}

bool journal_has_unfinished_record(const std::vector<records::Record>& records) noexcept {
  return std::any_of(records.begin(), records.end(),
                     [](const records::Record& record) { return !records::is_final(record.status); });
}

}  // namespace orvex::core
