// The checks of the older route's journal ("journal.json") at open, and the final-status rule
// that decides whether one of its records is still unfinished.
//
// This program never adds to the journal or follows its records with the service. It only
// makes sure, record by record, that the file is one this wallet could have written; an
// unfinished record then blocks new transfers and updates for as long as the file holds it.
#pragma once

#include <string_view>
#include <vector>

#include "core/errors.h"
#include "records/journal.h"

namespace orvex::core {

// Takes the journal's records in file order and the owner's address text.
// Returns nothing when every record passes; otherwise the first failure's code.
CoreStatus validate_journal_records(const std::vector<records::Record>& records,
                                    std::string_view owner);

// True when some record's status is not final ("confirmed" and "failed" are final).
bool journal_has_unfinished_record(const std::vector<records::Record>& records) noexcept;

}  // namespace orvex::core
