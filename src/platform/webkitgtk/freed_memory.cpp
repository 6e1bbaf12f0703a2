#include "platform/webkitgtk/freed_memory.hpp"

#include <glib.h>
#include <malloc.h>

namespace tovrello {

namespace {

// Long enough that a burst reuses its freed blocks between trims, short
// enough that start-up's freed memory is back soon after start-up.
constexpr guint trim_delay_seconds = 2;

// Whether a trim is due; read and written on the GUI thread alone, where
// messages arrive and the trim's timer runs.
bool trim_due = false;

gboolean trim(gpointer) {
  trim_due = false;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void return_freed_memory_soon() {
  if (trim_due) return;
  trim_due = true;
  g_timeout_add_seconds(trim_delay_seconds, trim, nullptr);
}

}  // namespace tovrello
