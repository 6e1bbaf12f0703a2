#pragma once

namespace tovrello {

// glibc keeps the memory of freed blocks for the blocks to come: each frame
// of a window needs surfaces of a few megabytes, and a burst of relays brings
// texts of all sizes. Reused, they fault in no page; mapped afresh per frame,
// as with fixed thresholds, their page faults slowed a burst of records. Kept
// for good, they weigh on the idle program. So what stays free is handed back
// to the system two seconds after a page's message: every two seconds while
// messages keep coming, never while the pages are quiet. Call this for each
// message of a page. GUI thread only.
void return_freed_memory_soon();

}  // namespace tovrello
