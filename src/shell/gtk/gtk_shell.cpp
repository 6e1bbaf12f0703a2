/*
 * Manages the program's windows by label and carries traffic between their pages and the native
 * side. A page's message goes through on_message to the bridge, whose reply returns to the GUI
 * thread before it settles the page's promise. Events take the other way: they gather per window
 * and go out together in one later task. The window map and the pending events have no lock and
 * belong to the GUI thread; only the task queue is shared with other threads.
 */
#include "shell/gtk/gtk_shell.hpp"

#include "bridge/event.hpp"
#include "bridge/page_bridge.hpp"

#include <mutex>
#include <random>
#include <utility>

namespace tovrello {

namespace {

std::string origin_of(const char* uri) {
  if (!uri) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  g_autofree char* text = webkit_security_origin_to_string(origin);
  webkit_security_origin_unref(origin);
  return text ? text : "";
}

// Four 32-bit values, each padded to eight hex digits, give 32 characters: 0x1f becomes 0000001f.
// The ninth byte of the buffer is for the terminator.
std::string random_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    g_snprintf(part, sizeof part, "%08x", device());
    token += part;
  }
  return token;
}

// Tasks for the GUI thread wait in one queue that a single idle source drains,
// so a burst of posts from the workers costs one wake-up, not one each.
std::mutex gui_tasks_mutex;
std::vector<std::function<void()>> gui_tasks;
bool gui_tasks_scheduled = false;

// Takes the whole queue under the lock and runs it outside, so a task may post again without a
// deadlock. Such a post finds the flag cleared and schedules another run, which lets the main loop
// handle other events in between.
gboolean run_gui_tasks(gpointer) {
  std::vector<std::function<void()>> tasks;
  {
    std::lock_guard lock(gui_tasks_mutex);
    tasks.swap(gui_tasks);
    gui_tasks_scheduled = false;
  }
  for (auto& task : tasks) task();
  return G_SOURCE_REMOVE;
}

void post_to_gui_thread(std::function<void()> task) {
  bool schedule;
  {
    std::lock_guard lock(gui_tasks_mutex);
    gui_tasks.push_back(std::move(task));
    // Of three posts before a run, only the first sees the flag unset and adds a source; the other
    // two just join the queue.
    schedule = !gui_tasks_scheduled;
    gui_tasks_scheduled = true;
  }
  // Runs at default priority, because the usual idle priority would make the tasks wait behind
  // GTK's redraws.
  if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, run_gui_tasks, nullptr, nullptr);
}

// Runs the task at once when already on the GUI thread, and queues it otherwise.
void on_gui_thread(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) task();
  else post_to_gui_thread(std::move(task));
}

// Settles a page's call on the GUI thread: results travel as JSON text that
// the page-side bridge parses, failures as the error message.
Reply reply_to_page(WebKitScriptMessageReply* reply, JSCContext* context) {
  // These references keep both objects alive until the answer is given, perhaps much later and
  // from a worker. The task below drops them after settling, so the reply has to be called exactly
  // once.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return Reply([reply, context](Outcome outcome) {
    on_gui_thread([reply, context, outcome = std::move(outcome)] {
      if (outcome.ok) {
        // Bytes that are not valid UTF-8 become replacement characters; by default dump would
        // throw on them, and the page would get no answer.
        auto text = outcome.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(reply, outcome.error.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
}

struct Evaluation {
  std::function<void(std::string)> on_failure;
};

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  // Frees the state that evaluate() allocated, on every way out.
  std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (!error) return;
  // Whatever the script itself throws or computes stays with the page; only a
  // failed hand-over is reported.
  if (error->domain != WEBKIT_JAVASCRIPT_ERROR) evaluation->on_failure(error->message);
  g_error_free(error);
}

}  // namespace

// One window with its page, which load handlers see as a PageView. The signal handlers hold its
// plain address, so it lives on the heap and does not move when its owner goes into the map.
struct GtkShell::Window final : PageView {
  GtkShell* shell = nullptr;
  std::string label;
  std::string token = random_token();
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::shared_ptr<PageLoadHandler> on_load;

  // Holds its own references to the web view and its content manager, so
  // that the signals can be disconnected whatever GTK has disposed already.
  ~Window() override {
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(content, this);
    g_signal_handlers_disconnect_by_data(window, this);
    g_object_unref(view);
    g_object_unref(content);
  }

  void evaluate(const std::string& script, std::function<void(std::string)> on_failure) override {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_evaluated, new Evaluation{std::move(on_failure)});
  }
};

GtkShell::GtkShell(GtkApplication* app, WebKitNetworkSession* session)
    : app_(app), session_(session), app_origin_(origin_of(main_page_url)) {}

GtkShell::~GtkShell() = default;

void GtkShell::dispatch(std::function<void()> task) { post_to_gui_thread(std::move(task)); }

std::optional<std::string> GtkShell::create_window(WindowRequest request) {
  // Checked before anything is created, so a refused request leaves nothing to undo.
  if (windows_.contains(request.label)) return "a window labelled " + request.label + " already exists";

  auto window = std::make_unique<Window>();
  window->shell = this;
  window->label = request.label;
  window->on_load = std::move(request.on_load);

  window->content = webkit_user_content_manager_new();
  // Each window has its own token, written into the script that starts every top-frame document.
  // It must be added before the first load, or the first page would have no bridge.
  auto bridge = page_bridge_script(window->token);
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window->content, script);
  webkit_user_script_unref(script);
  std::string channel(message_channel);
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content, channel.c_str(), nullptr);
  g_signal_connect(window->content, ("script-message-with-reply-received::" + channel).c_str(),
                   G_CALLBACK(on_message), window.get());

  // Sinking the floating reference gives the Window one of its own, which its destructor releases.
  window->view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "network-session", session_, "user-content-manager", window->content, nullptr)));
  // on_load_changed uses the handler without a check, so it is connected only when there is one.
  if (window->on_load) g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());

  window->window = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(window->window, app_);
  gtk_window_set_title(window->window, request.title.c_str());
  gtk_window_set_default_size(window->window, request.width, request.height);
  gtk_window_set_child(window->window, GTK_WIDGET(window->view));
  // The map takes ownership at the end of this method, and on_destroy later removes the entry by
  // its label.
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), window.get());

  webkit_web_view_load_uri(window->view, request.url.c_str());
  gtk_window_present(window->window);
  windows_.emplace(request.label, std::move(window));
  return std::nullopt;
}

std::optional<std::string> GtkShell::emit(std::string_view label, std::string_view event,
                                          const nlohmann::json& payload) {
  // An event for a label without a window is dropped, and the caller gets the same empty result as
  // for a queued one.
  if (!web_view(label)) return std::nullopt;
  auto pending = pending_events_.find(label);
  if (pending == pending_events_.end()) pending = pending_events_.emplace(std::string(label), std::vector<std::string>{}).first;
  pending->second.push_back(encode_event(event, payload));
  // Three events for one window and one for another, emitted before the delivery runs, cost one
  // task and two script calls, the first with all three events in order.
  if (!delivery_scheduled_) {
    delivery_scheduled_ = true;
    dispatch([this] { deliver_events(); });
  }
  return std::nullopt;
}

void GtkShell::deliver_events() {
  // The flag is cleared and the map emptied before anything is sent, so an event emitted from here
  // on schedules a delivery of its own.
  delivery_scheduled_ = false;
  auto pending = std::exchange(pending_events_, {});
  for (auto& [label, events] : pending) {
    WebKitWebView* view = web_view(label);
    // The window may have closed since the event was queued; its events are then dropped.
    if (!view) continue;
    auto list = encode_event_list(events);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // The list goes in as an argument named "events", not pasted into the script, so its content
    // needs no escaping.
    g_variant_dict_insert(&args, "events", "s", list.c_str());
    webkit_web_view_call_async_javascript_function(view, deliver_events_body.data(),
                                                   static_cast<gssize>(deliver_events_body.size()),
                                                   g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
  }
}

// The reply moves to the heap to outlast this call. The callback takes it back and frees it after
// answering, with the launcher's message on failure.
void GtkShell::open_uri(const std::string& uri, Reply reply) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*reply)(Outcome::success());
        } else {
          (*reply)(Outcome::failure(error->message));
          g_error_free(error);
        }
      },
      new Reply(std::move(reply)));
}

void GtkShell::quit(int status) {
  exit_status_ = status;
  // Destroying a window runs on_destroy, which erases its entry from the map; looping over the map
  // itself would invalidate the iterator in use, so the pointers are copied first.
  std::vector<GtkWindow*> open;
  for (auto& [label, window] : windows_) open.push_back(window->window);
  for (auto* window : open) gtk_window_destroy(window);
  g_application_quit(G_APPLICATION(app_));
}

// The view is borrowed: it stays valid only as long as its window is in the map, so look it up
// again in a later task.
WebKitWebView* GtkShell::web_view(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second->view;
}

std::vector<std::string> GtkShell::labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer data) {
  auto* window = static_cast<Window*>(data);
  auto& shell = *window->shell;
  // Made before the check below, so that a malformed message is answered too and the page's
  // promise does not stay open.
  auto settle = reply_to_page(reply, jsc_value_get_context(value));
  if (!jsc_value_is_string(value)) {
    settle(Outcome::failure("malformed message: expected JSON text"));
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  // Rights follow the document that is in the window now, not the one that
  // was there when the window opened.
  bool app_origin = origin_of(webkit_web_view_get_uri(window->view)) == shell.app_origin_;
  // The bridge gets the window's token to compare with the message, and the origin result computed
  // for this very message.
  shell.bridge_.handle(window->label, app_origin, window->token, text, std::move(settle));
  return TRUE;
}

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  std::string address = uri ? uri : "";
  // Committed, not started: only then is the new document the one that
  // evaluated script reaches.
  if (event == WEBKIT_LOAD_COMMITTED) window->on_load->started(address, *window);
  if (event == WEBKIT_LOAD_FINISHED) window->on_load->finished(address, *window);
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  // Erasing destroys the Window, which disconnects its handlers and releases the view and the
  // content manager; `window` is dangling afterwards.
  window->shell->windows_.erase(window->label);
}

}  // namespace tovrello
