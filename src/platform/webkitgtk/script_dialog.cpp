#include "platform/webkitgtk/script_dialog.hpp"

#include <initializer_list>
#include <string>

namespace tovrello {

namespace {

// Wide enough for the window's title in the title bar over a short message.
constexpr int dialog_min_width = 360;

// The page waits until the dialog is closed; the answer goes back when the
// GTK window is destroyed, however that happens (a button, the close button,
// Escape, or the parent window closing).
struct PendingDialog {
  WebKitScriptDialog* dialog;
  GtkEditable* entry = nullptr;  // prompt only; owned by the dialog's window
  bool confirmed = false;
  std::string answer;  // the entry's text when confirmed

  explicit PendingDialog(WebKitScriptDialog* d) : dialog(webkit_script_dialog_ref(d)) {}
  ~PendingDialog() {
    auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
    // Without a text the page's prompt answers null, as cancelled.
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && confirmed) webkit_script_dialog_prompt_set_text(dialog, answer.c_str());
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  }
  PendingDialog(const PendingDialog&) = delete;
  PendingDialog& operator=(const PendingDialog&) = delete;
};

PendingDialog& pending_of(gpointer window) {
  return *static_cast<PendingDialog*>(g_object_get_data(G_OBJECT(window), "pending"));
}

void on_confirm(GtkButton*, gpointer window) {
  auto& pending = pending_of(window);
  pending.confirmed = true;
  if (pending.entry) pending.answer = gtk_editable_get_text(pending.entry);
  gtk_window_destroy(GTK_WINDOW(window));
}

void on_cancel(GtkButton*, gpointer window) { gtk_window_destroy(GTK_WINDOW(window)); }

GtkWidget* add_button(GtkWidget* row, const char* label, GCallback on_click, GtkWindow* window) {
  GtkWidget* button = gtk_button_new_with_label(label);
  g_signal_connect(button, "clicked", on_click, window);
  gtk_box_append(GTK_BOX(row), button);
  return button;
}

}  // namespace

bool show_script_dialog(GtkWindow* parent, WebKitScriptDialog* dialog) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return false;

  auto* window = GTK_WINDOW(gtk_window_new());
  auto* pending = new PendingDialog(dialog);
  g_object_set_data_full(G_OBJECT(window), "pending", pending,
                         [](gpointer data) { delete static_cast<PendingDialog*>(data); });
  gtk_window_set_title(window, gtk_window_get_title(parent));
  gtk_window_set_transient_for(window, parent);
  // Modal for its own window only: the main window stays usable meanwhile.
  g_autoptr(GtkWindowGroup) group = gtk_window_group_new();
  gtk_window_group_add_window(group, parent);
  gtk_window_group_add_window(group, window);
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_resizable(window, FALSE);

  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start,
                      gtk_widget_set_margin_end})
    margin(content, 16);
  gtk_widget_set_size_request(content, dialog_min_width, -1);
  // Plain text: the message is the page's, never markup.
  GtkWidget* message = gtk_label_new(webkit_script_dialog_get_message(dialog));
  gtk_label_set_wrap(GTK_LABEL(message), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
  gtk_label_set_selectable(GTK_LABEL(message), TRUE);
  gtk_label_set_xalign(GTK_LABEL(message), 0);
  gtk_box_append(GTK_BOX(content), message);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_append(GTK_BOX(content), entry);
    pending->entry = GTK_EDITABLE(entry);
  }

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) add_button(buttons, "取消", G_CALLBACK(on_cancel), window);
  GtkWidget* ok = add_button(buttons, "确定", G_CALLBACK(on_confirm), window);
  gtk_box_append(GTK_BOX(content), buttons);
  gtk_window_set_child(window, content);

  gtk_window_set_default_widget(window, ok);
  gtk_widget_grab_focus(pending->entry ? GTK_WIDGET(pending->entry) : ok);
  GtkEventController* keys = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(keys),
                                       gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                        gtk_named_action_new("window.close")));
  gtk_widget_add_controller(GTK_WIDGET(window), keys);
  gtk_window_present(window);
  return true;
}

}  // namespace tovrello
