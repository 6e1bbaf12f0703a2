#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"

namespace tovrello {

// The main page's commands on the records table (RecordTable). Rows travel
// as lists of values in the order of store::row_fields.

// Resolves with what the page starts from (RecordTable::restore); from then
// on the main page hears "rows-changed" with the number of rows, once per
// commit that changed the table.
void table_restore(Host& host, ArgumentReader& args, Reply reply);

// {"key": id key text, "values": [...], "numbers": [[number, kind], ...],
//  "placeNumbers": [E.164, ...], "name": normalised name or "",
//  "place": [lat, lng] or [], "handled": [seq of the relay it came with]}
// Appends the row unless its id key is in the table; resolves once that is
// on disk with {"no": n, "duplicateOf": n|null}, or {"no": null} when the
// key is already in the table.
void table_append(Host& host, ArgumentReader& args, Reply reply);

// {"key": id key text}: resolves with whether the key is in the table.
void table_seen(Host& host, ArgumentReader& args, Reply reply);

// {"first": no, "count": n}: resolves with the rows from `first` on, each
// [no, ...values, e164, phone kinds, duplicate_of].
void table_rows(Host& host, ArgumentReader& args, Reply reply);

// Empties the table; resolves once that is on disk.
void table_clear(Host& host, ArgumentReader& args, Reply reply);

// {"seqs": [...]}: relays the page handled without appending a row.
void relays_handled(Host& host, ArgumentReader& args, Reply reply);

}  // namespace tovrello
