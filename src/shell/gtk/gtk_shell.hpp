#pragma once

#include "assets/assets.hpp"
#include "bridge/dispatch.hpp"
#include "bridge/shell.hpp"
#include "bridge/task_pool.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>
#include <webkit/webkit.h>

namespace tovrello {

// The program's own origin, from which the built-in page is served.
inline constexpr const char* app_scheme = "tovrello";
inline constexpr const char* main_page_url = "tovrello://app/index.html";

// The WebKitGTK backend of the host: windows with one web view each, the
// bridge's message channel, page-load notifications and event delivery.
class GtkShell final : public Shell {
 public:
  GtkShell(GtkApplication* app, WebKitNetworkSession* session);
  ~GtkShell() override;

  void dispatch(std::function<void()> task) override;
  std::optional<std::string> create_window(WindowRequest request) override;
  std::optional<std::string> emit(std::string_view label, std::string_view event,
                                  const nlohmann::json& payload) override;
  void open_uri(const std::string& uri, Reply reply) override;
  void quit(int status) override;

  WebKitWebView* web_view(std::string_view label) const;
  std::vector<std::string> labels() const;
  int exit_status() const { return exit_status_; }

 private:
  struct Window;
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer window);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window);
  static void on_destroy(GtkWidget* widget, gpointer window);
  void deliver_events();

  GtkApplication* app_;
  WebKitNetworkSession* session_;
  std::string app_origin_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  int exit_status_ = 0;
  // Events wait here until the GUI thread is next idle, then each window gets
  // its waiting events in one call, which keeps a burst of relays cheap.
  std::map<std::string, std::vector<std::string>, std::less<>> pending_events_;
  bool delivery_scheduled_ = false;
  TaskPool pool_;
  Bridge bridge_{*this, pool_};
};

}  // namespace tovrello
