// The test host: the program's own code with the test page tree, plus a
// control channel on file descriptor 3 through which end-to-end tests
// observe pages. One JSON object per line each way:
//   {"id":1,"op":"evaluate","label":"main","body":"return document.title"}
//     -> {"id":1,"ok":true,"value":"Tovrello Collector"}
//     -> {"id":1,"ok":false,"error":"..."}
//   {"id":2,"op":"labels"} -> {"id":2,"ok":true,"value":["main"]}
//   {"id":3,"op":"close","label":"main"}   closes the window as its user would
//   {"id":4,"op":"fetchHook"}              the fetch-hook text, to evaluate by hand
//   {"id":5,"op":"dialogs"}                the open dialogs (windows over another window):
//     -> {"id":5,"ok":true,"value":[{"title":"...","texts":["..."],"buttons":["取消","确定"],
//                                    "entries":["..."],"width":360}]}
//        `texts` are the dialog's visible labels outside its buttons, title bar included;
//        `width` is the dialog window's in logical pixels
//   {"id":6,"op":"pressDialogButton","text":"确定"}   clicks that button of an open dialog
//   {"id":7,"op":"fillDialogEntry","text":"..."}     sets the text of an open dialog's entry
//   {"id":8,"op":"windowTexts","label":"..."}       the window's own texts and buttons beside its page
//     -> {"id":8,"ok":true,"value":{"texts":["已下载到 ..."],"buttons":["关闭"]}}
//   {"id":9,"op":"pressWindowButton","label":"...","text":"关闭"}   clicks the first such button there
// `body` is the body of an async function run in the window's top document.
// When the channel closes the host ends, so no host outlives its test. The
// first line is {"event":"ready","pid":<the host's process id>}.
//
// For benchmarks, the environment may set
//   TOVRELLO_TEST_JOURNAL=off         the host keeps no records store;
#include "assets/assets.hpp"
#include "commands/collection_window.hpp"
#include "commands/command_table.hpp"
#include "commands/email_domains.hpp"
#include "core/host.hpp"
#include "core/record_table.hpp"
#include "platform/webkitgtk/webkit_backend.hpp"
#include "platform/webkitgtk/webkit_window.hpp"

#include <cstdlib>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;

constexpr int control_fd = 3;

struct Control {
  tovrello::Host* host;
  GDataInputStream* input;
  GOutputStream* output;
};

WebKitWebView* web_view(Control& control, const std::string& label) {
  auto* window = static_cast<tovrello::WebKitWindow*>(control.host->window(label));
  return window ? window->view() : nullptr;
}

void send(Control& control, const json& message) {
  auto line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  g_output_stream_write_all(control.output, line.data(), line.size(), nullptr, nullptr, nullptr);
}

struct Evaluation {
  Control* control;
  json id;
};

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    send(*evaluation->control, {{"id", evaluation->id}, {"ok", false}, {"error", error->message}});
    g_error_free(error);
    return;
  }
  g_autofree char* text = jsc_value_to_json(value, 0);
  g_object_unref(value);
  json reply = text ? json::parse(text, nullptr, false) : json(nullptr);
  send(*evaluation->control, {{"id", evaluation->id}, {"ok", true}, {"value", reply}});
}

// What is visible under a widget, in widget order.
struct Shown {
  json texts = json::array();    // labels outside buttons and entries
  json buttons = json::array();  // button labels
  json entries = json::array();  // entry texts
  std::vector<GtkWidget*> button_widgets, entry_widgets;
};

void collect(GtkWidget* widget, Shown& shown) {
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_BUTTON(widget)) {
    if (const char* label = gtk_button_get_label(GTK_BUTTON(widget))) {
      shown.buttons.push_back(label);
      shown.button_widgets.push_back(widget);
    }
    return;
  }
  if (GTK_IS_ENTRY(widget)) {
    shown.entries.push_back(gtk_editable_get_text(GTK_EDITABLE(widget)));
    shown.entry_widgets.push_back(widget);
    return;
  }
  if (GTK_IS_LABEL(widget)) shown.texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    collect(child, shown);
}

Shown shown_in(GtkWidget* widget) {
  Shown shown;
  collect(widget, shown);
  return shown;
}

std::vector<GtkWindow*> open_dialogs() {
  std::vector<GtkWindow*> dialogs;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    if (gtk_window_get_transient_for(window) && gtk_widget_get_visible(GTK_WIDGET(window))) dialogs.push_back(window);
    g_object_unref(window);
  }
  return dialogs;
}

json describe_dialogs() {
  json list = json::array();
  for (GtkWindow* dialog : open_dialogs()) {
    auto shown = shown_in(GTK_WIDGET(dialog));
    const char* title = gtk_window_get_title(dialog);
    list.push_back({{"title", title ? title : ""},
                    {"texts", shown.texts},
                    {"buttons", shown.buttons},
                    {"entries", shown.entries},
                    {"width", gtk_widget_get_width(GTK_WIDGET(dialog))}});
  }
  return list;
}

// Clicks the first button labelled `text` under `widget`.
bool press_button(GtkWidget* widget, const std::string& text) {
  auto shown = shown_in(widget);
  for (std::size_t i = 0; i < shown.button_widgets.size(); ++i) {
    if (shown.buttons[i] != text) continue;
    g_signal_emit_by_name(shown.button_widgets[i], "clicked");
    return true;
  }
  return false;
}

bool press_dialog_button(const std::string& text) {
  for (GtkWindow* dialog : open_dialogs())
    if (press_button(GTK_WIDGET(dialog), text)) return true;
  return false;
}

bool fill_dialog_entry(const std::string& text) {
  for (GtkWindow* dialog : open_dialogs()) {
    auto shown = shown_in(GTK_WIDGET(dialog));
    if (shown.entry_widgets.empty()) continue;
    gtk_editable_set_text(GTK_EDITABLE(shown.entry_widgets[0]), text.c_str());
    return true;
  }
  return false;
}

void handle(Control& control, const json& request) {
  const auto id = request.value("id", json(nullptr));
  const auto op = request.value("op", std::string());
  if (op == "labels") {
    send(control, {{"id", id}, {"ok", true}, {"value", control.host->labels()}});
  } else if (op == "fetchHook") {
    send(control, {{"id", id}, {"ok", true}, {"value", tovrello::fetch_hook_script}});
  } else if (op == "dialogs") {
    send(control, {{"id", id}, {"ok", true}, {"value", describe_dialogs()}});
  } else if (op == "pressDialogButton") {
    const auto text = request.value("text", std::string());
    bool pressed = press_dialog_button(text);
    send(control, {{"id", id}, {"ok", pressed}, {"error", "no dialog button " + text}});
  } else if (op == "fillDialogEntry") {
    const auto text = request.value("text", std::string());
    send(control, {{"id", id}, {"ok", fill_dialog_entry(text)}, {"error", "no dialog with an entry"}});
  } else if (op == "windowTexts") {
    const auto label = request.value("label", std::string());
    WebKitWebView* view = web_view(control, label);
    if (!view) {
      send(control, {{"id", id}, {"ok", false}, {"error", "no window labelled " + label}});
      return;
    }
    auto shown = shown_in(GTK_WIDGET(gtk_widget_get_root(GTK_WIDGET(view))));
    send(control, {{"id", id}, {"ok", true}, {"value", {{"texts", shown.texts}, {"buttons", shown.buttons}}}});
  } else if (op == "pressWindowButton") {
    const auto label = request.value("label", std::string());
    const auto text = request.value("text", std::string());
    WebKitWebView* view = web_view(control, label);
    bool pressed = view && press_button(GTK_WIDGET(gtk_widget_get_root(GTK_WIDGET(view))), text);
    send(control, {{"id", id}, {"ok", pressed}, {"error", "no button " + text + " in window " + label}});
  } else if (op == "close") {
    const auto label = request.value("label", std::string());
    WebKitWebView* view = web_view(control, label);
    if (view) gtk_window_close(GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view))));
    send(control, {{"id", id}, {"ok", view != nullptr}, {"error", "no window labelled " + label}});
  } else if (op == "evaluate") {
    const auto label = request.value("label", std::string());
    const auto body = request.value("body", std::string());
    WebKitWebView* view = web_view(control, label);
    if (!view) {
      send(control, {{"id", id}, {"ok", false}, {"error", "no window labelled " + label}});
      return;
    }
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, on_evaluated,
                                                   new Evaluation{&control, id});
  } else {
    send(control, {{"id", id}, {"ok", false}, {"error", "unknown op: " + op}});
  }
}

void read_next(Control& control);

void on_line(GObject*, GAsyncResult* result, gpointer data) {
  auto& control = *static_cast<Control*>(data);
  g_autofree char* line = g_data_input_stream_read_line_finish_utf8(control.input, result, nullptr, nullptr);
  if (!line) {
    control.host->exit(0);
    return;
  }
  auto request = json::parse(line, nullptr, false);
  if (request.is_object()) handle(control, request);
  else send(control, {{"id", nullptr}, {"ok", false}, {"error", "not a JSON object"}});
  read_next(control);
}

void read_next(Control& control) {
  g_data_input_stream_read_line_async(control.input, G_PRIORITY_DEFAULT, nullptr, on_line, &control);
}

void start_control(tovrello::Host& host) {
  static Control control{&host, g_data_input_stream_new(g_unix_input_stream_new(control_fd, FALSE)),
                         g_unix_output_stream_new(control_fd, FALSE)};
  send(control, {{"event", "ready"}, {"pid", getpid()}});
  read_next(control);
}

}  // namespace

int main() {
  tovrello::WebKitGtkBackend backend;
  const char* journal_switch = std::getenv("TOVRELLO_TEST_JOURNAL");
  bool journal_off = journal_switch && std::string(journal_switch) == "off";
  tovrello::RecordTable records(journal_off ? tovrello::store::OpenedStore{}
                                            : tovrello::store::open_store(backend.data_folder()));
  tovrello::Host host(backend, tovrello::command_table(), records);
  const int status = host.run(tovrello::built_in_assets(), start_control);
  tovrello::stop_email_domain_checks();
  return status;
}
