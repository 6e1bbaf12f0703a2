#pragma once

#include <webkit/webkit.h>

namespace tovrello {

// Shows a page's alert, confirm or prompt in a dialog of the program's own
// over `parent`: the parent's title, the page's message, for prompt an entry
// holding the page's default text, and the buttons "确定" (and "取消" for
// confirm and prompt); closing it cancels. Returns false for the other kind
// of dialog (before unload), which keeps WebKit's own. For the web view's
// "script-dialog".
bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace tovrello
