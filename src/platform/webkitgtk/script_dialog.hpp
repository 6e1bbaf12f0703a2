#pragma once

#include <webkit/webkit.h>

namespace tovrello {

// Shows a page's alert or confirm in a dialog of the program's own over
// `parent`: the parent's title, the page's message and the buttons "确定"
// (and "取消" for confirm); closing it cancels. Returns false for the other
// kinds of dialog, which keep WebKit's own. For the web view's "script-dialog".
bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog);

}  // namespace tovrello
