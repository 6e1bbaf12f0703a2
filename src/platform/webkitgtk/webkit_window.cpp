/*
 * Wraps one WebKit web view in a GTK window and turns its signals into calls on the core's event
 * interface, with the window's label on each report. The constructor wires up messages, loads,
 * dialogs and closing before a page can load. The main window is given the built-in pages, while
 * other windows refuse that origin and show an error page in place of a failed load. The static
 * callbacks receive the object as their user data, so their connections must end before the object
 * does.
 */
#include "platform/webkitgtk/webkit_window.hpp"

#include "app/identity.hpp"
#include "platform/webkitgtk/app_scheme.hpp"
#include "platform/webkitgtk/freed_memory.hpp"
#include "platform/webkitgtk/load_error_page.hpp"
#include "platform/webkitgtk/script_dialog.hpp"

#include <initializer_list>
#include <memory>
#include <utility>

namespace tovrello {

namespace {

// Settles one message of the page: the JSON text of a result, or a failure
// text that rejects the page's promise.
class WebKitAnswer final : public MessageAnswer {
 public:
  // Takes its own references to the reply and the context, because the core may settle the answer
  // after the signal handler that received them has returned.
  WebKitAnswer(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(add_ref(context)) {}
  ~WebKitAnswer() override { webkit_script_message_reply_unref(reply_); }
  WebKitAnswer(const WebKitAnswer&) = delete;
  WebKitAnswer& operator=(const WebKitAnswer&) = delete;

  // The page's promise resolves with a string, not an object: for {"a":1} it receives those seven
  // characters and has to parse them itself.
  void value(const std::string& json_text) override {
    g_autoptr(JSCValue) value = jsc_value_new_string(context_.get(), json_text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }
  void error(const std::string& text) override {
    webkit_script_message_reply_return_error_message(reply_, text.c_str());
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
};

// Takes back the callback that evaluate() allocated, so it is freed on each path, whether or not
// it is called.
void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(std::string)>> on_failure(static_cast<std::function<void(std::string)>*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(JSCValue) value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // Whatever the script itself throws or computes stays with the page; only a
  // failed hand-over is reported.
  if (error && error->domain != WEBKIT_JAVASCRIPT_ERROR) (*on_failure)(error->message);
}

// Where a web view keeps the label of its window, for whoever has only the view.
constexpr const char* label_key = "tovrello-window-label";

}  // namespace

std::string window_label_of(WebKitWebView* view) {
  // The stored text belongs to the view; the return below copies it, so the result stays valid
  // after the view is gone.
  auto* label = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), label_key)) : nullptr;
  return label ? label : "";
}

// Path, query and fragment are dropped. An opaque origin has no text form in WebKit and comes out
// empty, the same as a null address.
std::string origin_of(const char* uri) {
  if (!uri) return {};
  g_autoptr(WebKitSecurityOrigin) origin = webkit_security_origin_new_for_uri(uri);
  g_autofree char* text = webkit_security_origin_to_string(origin);
  return text ? text : "";
}

WebKitWindow::WebKitWindow(BackendEvents& events, GtkApplication* app, WebKitNetworkSession* session,
                           AssetTable app_pages, const WindowOptions& options)
    : events_(events), label_(options.label), app_pages_(app_pages), content_(webkit_user_content_manager_new()) {
  std::string channel(identity::message_channel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), channel.c_str(), nullptr);
  // The channel name is the signal's detail, so messages posted to another channel would not reach
  // on_message.
  message_signal_.emplace(content_.get(), ("script-message-with-reply-received::" + channel).c_str(),
                          G_CALLBACK(on_message), this);

  // The session and the content manager can only be set at construction. A new widget's reference
  // is floating; sinking it makes it ours, so the view outlives its removal from the window.
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                                             "user-content-manager", content_.get(), nullptr))));
  // The view gets a copy of its own and frees it with g_free, so window_label_of() works even for
  // a view that outlives this object.
  g_object_set_data_full(G_OBJECT(view_.get()), label_key, g_strdup(label_.c_str()), g_free);
  load_signal_.emplace(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  script_dialog_signal_.emplace(view_.get(), "script-dialog", G_CALLBACK(on_script_dialog), this);
  // Only the main window may show the built-in pages. The others get the two handlers that put up
  // error pages and refuse the program's origin; in the main window both cases keep WebKit's
  // default handling.
  if (options.label == identity::main_label) {
    grant_app_pages(view_.get());
  } else {
    load_failed_signal_.emplace(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
    policy_signal_.emplace(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  }
  terminated_signal_.emplace(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  // The notices go below the page, outside it.
  GtkWidget* layout = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The view takes all the height that the notices leave, and the whole of it while there are
  // none.
  gtk_widget_set_vexpand(GTK_WIDGET(view_.get()), TRUE);
  gtk_box_append(GTK_BOX(layout), GTK_WIDGET(view_.get()));
  notices_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(layout), notices_);

  window_ = GTK_WINDOW(gtk_window_new());
  gtk_window_set_application(window_, app);
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_default_size(window_, options.width, options.height);
  gtk_window_set_child(window_, layout);
  destroy_signal_.emplace(window_, "destroy", G_CALLBACK(on_destroy), this);
}

// Affects only documents loaded afterwards, so it has to be called before load() to reach the
// first one. The script runs in the top frame, ahead of the page's own scripts, and the null lists
// leave it unrestricted by address.
void WebKitWindow::add_start_script(const std::string& script) {
  g_autoptr(WebKitUserScript) user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), user_script);
}

void WebKitWindow::load(const std::string& url) {
  // A collection window would refuse the navigation to the program's own
  // page and stay empty: it says why instead.
  if (label_ != identity::main_label && is_app_address(url.c_str()))
    show_error_page(app_address_page(url), "about:blank");
  else if (!load_app_document(view_.get(), app_pages_, url)) webkit_web_view_load_uri(view_.get(), url.c_str());
  // Presented in all three cases, so that an error page is seen as well.
  gtk_window_present(window_);
}

void WebKitWindow::show_error_page(const std::string& html, const std::string& address) {
  // Set before the load begins, since on_load_changed turns "requested" into "shown" at the next
  // start event and would otherwise report the error page to the core as a site's page.
  error_page_ = ErrorPage::requested;
  webkit_web_view_load_alternate_html(view_.get(), html.c_str(), address.c_str(), nullptr);
}

// `on_failure` moves to the heap because the call returns before the script has run; on_evaluated
// frees it. It is called at most once, and not at all on success or when the script throws.
void WebKitWindow::evaluate(const std::string& script, std::function<void(std::string)> on_failure) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, on_evaluated,
                                      new std::function<void(std::string)>(std::move(on_failure)));
}

// The argument travels as a value that the body sees under the name `parameter`, so it needs no
// quoting as script text. The name is copied because the dictionary wants a terminated string,
// while the body goes with its length. Without a callback, the result and any error are dropped.
void WebKitWindow::call_function(std::string_view body, std::string_view parameter, const std::string& argument) {
  std::string name(parameter);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, name.c_str(), "s", argument.c_str());
  webkit_web_view_call_async_javascript_function(view_.get(), body.data(), static_cast<gssize>(body.size()),
                                                 g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

// Read from the view at each call, since every navigation can change it.
std::string WebKitWindow::document_origin() const { return origin_of(webkit_web_view_get_uri(view_.get())); }

void WebKitWindow::show_notice(const std::string& text) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  for (auto margin : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start,
                      gtk_widget_set_margin_end})
    margin(row, 6);
  GtkWidget* message = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(message), TRUE);
  // Breaks inside a word when it must, so that a long path or address cannot force the window
  // wider.
  gtk_label_set_wrap_mode(GTK_LABEL(message), PANGO_WRAP_WORD_CHAR);
  gtk_label_set_selectable(GTK_LABEL(message), TRUE);
  gtk_label_set_xalign(GTK_LABEL(message), 0);
  gtk_widget_set_hexpand(message, TRUE);
  gtk_box_append(GTK_BOX(row), message);
  GtkWidget* dismiss = gtk_button_new_with_label("关闭");
  gtk_widget_set_valign(dismiss, GTK_ALIGN_CENTER);
  // Finds the row through the button's parent and the box through the row's, so it needs no
  // pointer to this object. Removing the row from its box also releases the label and the button.
  g_signal_connect(dismiss, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer) {
                     GtkWidget* row = gtk_widget_get_parent(GTK_WIDGET(button));
                     gtk_box_remove(GTK_BOX(gtk_widget_get_parent(row)), row);
                   }),
                   nullptr);
  gtk_box_append(GTK_BOX(row), dismiss);
  gtk_box_append(GTK_BOX(notices_), row);
}

// Destroying the window runs on_destroy before this returns, and the core drops this object there.
// Neither this method nor its caller may touch the object afterwards.
void WebKitWindow::close() { gtk_window_destroy(window_); }

gboolean WebKitWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* window = static_cast<WebKitWindow*>(data);
  return_freed_memory_soon();
  // Shared, so that the core can keep it and answer later; returning TRUE tells WebKit that the
  // reply is taken care of.
  auto answer = std::make_shared<WebKitAnswer>(reply, jsc_value_get_context(value));
  // Anything but a string rejects the page's promise here and never reaches the core.
  if (!jsc_value_is_string(value)) {
    answer->error("malformed message: expected JSON text");
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  // WebKit does not say which frame posted; the bridge's token tells.
  window->events_.message(window->label_, std::nullopt, text, std::move(answer));
  return TRUE;
}

void WebKitWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<WebKitWindow*>(data);
  // The first load that starts after a failure is the error page's.
  if (event == WEBKIT_LOAD_STARTED)
    window->error_page_ = window->error_page_ == ErrorPage::requested ? ErrorPage::shown : ErrorPage::none;
  // After a failure the state goes from none to requested, then to shown at the error page's
  // start, and its commit and finish stop here. The next start, of a real page, sets it back to
  // none, and that page is reported again.
  if (window->error_page_ != ErrorPage::none) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string address = uri ? uri : "";
  // Committed, not started: only then is the new document the one that
  // evaluated script reaches.
  if (event == WEBKIT_LOAD_COMMITTED) window->events_.load_changed(window->label_, LoadPhase::started, address);
  if (event == WEBKIT_LOAD_FINISHED) window->events_.load_changed(window->label_, LoadPhase::finished, address);
}

gboolean WebKitWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError* error,
                                      gpointer data) {
  // FALSE leaves the error to WebKit's default handling. Otherwise the error page is loaded under
  // the failing address, so the view goes on naming the address that was asked for.
  if (!shows_load_error_page(error)) return FALSE;
  std::string address = failing_uri ? failing_uri : "";
  static_cast<WebKitWindow*>(data)->show_error_page(load_error_page(address), address);
  return TRUE;
}

// A collection window gets nothing from the program's own origin: a
// navigation there, in any frame, is refused before it starts.
gboolean WebKitWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) {
  // A response decision is of another type, which the cast below does not fit; the remaining
  // kinds, navigation and new window, both carry a navigation action.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (!is_app_address(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)))) return FALSE;
  // Ignoring cancels the navigation, and TRUE keeps the default handler from deciding again.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean WebKitWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  return show_script_dialog(static_cast<WebKitWindow*>(data)->window_, dialog);
}

void WebKitWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The program never ends a web process itself; one ended "by the API" is a
  // window's being closed, which is no loss.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* window = static_cast<WebKitWindow*>(data);
  // With the API case returned above, what is not a crash is the memory limit.
  window->events_.web_process_ended(window->label_,
                                    reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "exceeded its memory limit");
}

void WebKitWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<WebKitWindow*>(data);
  // The core drops this window in the call, so nothing of it is used after.
  auto& events = window->events_;
  // A copy, because the label inside the window is destroyed during the call it is passed to.
  std::string label = window->label_;
  events.window_closed(label);
}

}  // namespace tovrello
