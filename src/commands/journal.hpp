#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"

namespace tovrello {

// The main page's changes to its table:
//   {"cleared": boolean, "rows": [[no, row JSON text], ...], "handled": [seq, ...]}
// applied in that order as a whole; resolves with null once they are on disk.
void journal_report(Host& host, ArgumentReader& args, Reply reply);

// Resolves with the table and the unhandled relays the journal holds, and
// what the main page should tell the user (RecordJournal::restore).
void journal_restore(Host& host, ArgumentReader& args, Reply reply);

}  // namespace tovrello
