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
//     -> {"id":5,"ok":true,"value":[{"title":"...","texts":["..."],"buttons":["取消","确定"]}]}
//        `texts` are the dialog's visible labels outside its buttons, title bar included
//   {"id":6,"op":"pressDialogButton","text":"确定"}   clicks that button of an open dialog
// `body` is the body of an async function run in the window's top document.
// When the channel closes the host ends, so no host outlives its test. The
// first line is {"event":"ready","pid":<the host's process id>}.
//
// For benchmarks, the environment may set
//   TOVRELLO_TEST_JOURNAL=off         the host keeps no records store;
//   TOVRELLO_TEST_MAIN_PAGE=<path>    the main window shows that file of the
//                                     page tree (say /test/text.html) in place
//                                     of the program's page.
#include "assets/assets.hpp"
#include "commands/collection_window.hpp"
#include "commands/command_table.hpp"
#include "core/host.hpp"
#include "core/record_table.hpp"
#include "platform/webkitgtk/webkit_backend.hpp"
#include "platform/webkitgtk/webkit_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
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

// Visible labels and button texts under `widget`, in widget order.
void collect_texts(GtkWidget* widget, json& texts, json& buttons, std::vector<GtkWidget*>* button_widgets) {
  if (!gtk_widget_get_visible(widget)) return;
  if (GTK_IS_BUTTON(widget)) {
    if (const char* label = gtk_button_get_label(GTK_BUTTON(widget))) {
      buttons.push_back(label);
      if (button_widgets) button_widgets->push_back(widget);
    }
    return;
  }
  if (GTK_IS_LABEL(widget)) texts.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    collect_texts(child, texts, buttons, button_widgets);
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
    json texts = json::array();
    json buttons = json::array();
    collect_texts(GTK_WIDGET(dialog), texts, buttons, nullptr);
    const char* title = gtk_window_get_title(dialog);
    list.push_back({{"title", title ? title : ""}, {"texts", texts}, {"buttons", buttons}});
  }
  return list;
}

bool press_dialog_button(const std::string& text) {
  for (GtkWindow* dialog : open_dialogs()) {
    json texts = json::array();
    json buttons = json::array();
    std::vector<GtkWidget*> widgets;
    collect_texts(GTK_WIDGET(dialog), texts, buttons, &widgets);
    for (std::size_t i = 0; i < widgets.size(); ++i) {
      if (buttons[i] != text) continue;
      g_signal_emit_by_name(widgets[i], "clicked");
      return true;
    }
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

// The page tree, with /index.html replaced by the tree's file at
// TOVRELLO_TEST_MAIN_PAGE when that names one.
std::vector<tovrello::EmbeddedFile> assets() {
  auto tree = tovrello::built_in_assets();
  std::vector<tovrello::EmbeddedFile> files(tree.begin(), tree.end());
  const char* main_page = std::getenv("TOVRELLO_TEST_MAIN_PAGE");
  if (!main_page) return files;
  auto page = std::ranges::find(files, std::string_view(main_page), &tovrello::EmbeddedFile::path);
  auto index = std::ranges::find(files, std::string_view("/index.html"), &tovrello::EmbeddedFile::path);
  if (page == files.end() || index == files.end()) throw std::runtime_error(std::string("no page ") + main_page);
  index->compressed = page->compressed;
  return files;
}

}  // namespace

int main() {
  tovrello::WebKitGtkBackend backend;
  const char* journal_switch = std::getenv("TOVRELLO_TEST_JOURNAL");
  bool journal_off = journal_switch && std::string(journal_switch) == "off";
  tovrello::RecordTable records(journal_off ? tovrello::store::OpenedStore{}
                                            : tovrello::store::open_store(backend.data_folder()));
  tovrello::Host host(backend, tovrello::command_table(), records);
  auto tree = assets();
  return host.run(tree, start_control);
}
