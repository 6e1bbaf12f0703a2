#pragma once

#include "assets/assets.hpp"
#include "core/backend.hpp"
#include "platform/webkitgtk/gobject.hpp"

#include <optional>
#include <string>
#include <webkit/webkit.h>

namespace tovrello {

// A GTK window holding one WebKit web view with its own user content
// manager, so that every message names its window.
class WebKitWindow final : public BackendWindow {
 public:
  // `app_pages` are the program's pages, which only the main window may show.
  WebKitWindow(BackendEvents& events, GtkApplication* app, WebKitNetworkSession* session, AssetTable app_pages,
               const WindowOptions& options);

  void evaluate(const std::string& script, std::function<void(std::string)> on_failure) override;
  void add_start_script(const std::string& script) override;
  void load(const std::string& url) override;
  void call_function(std::string_view body, std::string_view parameter, const std::string& argument) override;
  std::string document_origin() const override;
  // Below the web view, one row per notice with its "关闭" button.
  void show_notice(const std::string& text) override;
  void close() override;

  WebKitWebView* view() const { return view_.get(); }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer window);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* failing_uri, GError* error,
                                 gpointer window);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer window);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer window);
  static void on_destroy(GtkWidget*, gpointer window);
  // Shows `html`, a page of the program's own, as the document at `address`.
  void show_error_page(const std::string& html, const std::string& address);

  BackendEvents& events_;
  const std::string label_;
  const AssetTable app_pages_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  // Owned by GTK's list of top-level windows. A reference of ours would keep
  // gtk_window_destroy() from disposing it, and so from ever saying "destroy";
  // the core drops this object on "destroy", so the window outlives it.
  GtkWindow* window_;
  GtkWidget* notices_;  // owned by the window
  // The error page shown in place of a document that failed to load (or of
  // the program's own page) is no page of the site: the core does not hear
  // of its loads.
  enum class ErrorPage { none, requested, shown } error_page_ = ErrorPage::none;
  // After the objects they connect to, so that they go first.
  std::optional<SignalConnection> message_signal_;
  std::optional<SignalConnection> load_signal_;
  std::optional<SignalConnection> load_failed_signal_;
  std::optional<SignalConnection> policy_signal_;
  std::optional<SignalConnection> script_dialog_signal_;
  std::optional<SignalConnection> terminated_signal_;
  std::optional<SignalConnection> destroy_signal_;
};

// The label of the window that holds `view`, empty for a view of no window.
std::string window_label_of(WebKitWebView* view);

// The origin of `uri` as "scheme://host[:port]", empty for none.
std::string origin_of(const char* uri);

}  // namespace tovrello
