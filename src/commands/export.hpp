#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"

namespace tovrello {

// The name of the event that tells the main page how far an export is:
// {"done": rows read, "total": rows in the table}.
inline constexpr std::string_view export_progress_event = "export-progress";

// Exports the table into the download folder:
//   {"format": "xlsx" | "csv", "extraColumns": boolean, "mergeDuplicates": boolean}
// Resolves, once the file is complete and in place, with
// {"file": path, "rows": rows written, "cutCells": workbook cells cut to
// fit}, or rejects with the reason; no file is left then. Progress events
// go to the main page meanwhile, a few a second at most.
void export_table(Host& host, ArgumentReader& args, Reply reply);

}  // namespace tovrello
