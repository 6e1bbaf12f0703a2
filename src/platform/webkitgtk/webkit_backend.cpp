/*
 * Runs the GTK application and ties WebKit's shared parts to the core's events. Starting the run
 * stores the events and assets; the loop's activation then builds the session, registers the page
 * scheme, hooks up downloads and at last reports the start. Windows are made from that shared
 * state, so none may be created before the start is reported. Posted tasks run on the same loop,
 * until quitting ends it.
 */
#include "platform/webkitgtk/webkit_backend.hpp"

#include "app/identity.hpp"
#include "platform/webkitgtk/app_scheme.hpp"
#include "platform/webkitgtk/downloads.hpp"
#include "platform/webkitgtk/gobject.hpp"
#include "platform/webkitgtk/webkit_window.hpp"

#include <filesystem>
#include <string>

namespace tovrello {

namespace {

std::filesystem::path app_folder(const char* base) { return std::filesystem::path(base) / identity::application_id; }

std::filesystem::path data_folder_of_user() { return app_folder(g_get_user_data_dir()); }

}  // namespace

// Members are destroyed last to first, so the download signal is disconnected while the session it
// belongs to is still held. Keep `download_signal` after `session`.
struct WebKitGtkBackend::Toolkit {
  BackendEvents* events = nullptr;
  AssetTable assets;
  GObjectPtr<GtkApplication> app;
  GObjectPtr<WebKitNetworkSession> session;
  std::optional<SignalConnection> download_signal;

  static void on_activate(GtkApplication*, gpointer data) {
    auto& toolkit = *static_cast<Toolkit*>(data);
    // Activation can come more than once. An existing session means the set-up is done, and the
    // scheme must not be registered twice.
    if (toolkit.session) return;
    // Browsing data persists in one session shared by every window; cookies
    // only with a cookie file of their own, beside local storage.
    auto folder = data_folder_of_user();
    toolkit.session.reset(webkit_network_session_new(folder.c_str(), app_folder(g_get_user_cache_dir()).c_str()));
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(toolkit.session.get()),
                                                 (folder / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    register_app_scheme(webkit_web_context_get_default(), toolkit.assets);
    toolkit.download_signal.emplace(toolkit.session.get(), "download-started", G_CALLBACK(save_download),
                                    toolkit.events);
    // Comes last: the core may create windows from within this call, and create_window needs the
    // session made above.
    toolkit.events->started();
  }
};

WebKitGtkBackend::WebKitGtkBackend() : toolkit_(std::make_unique<Toolkit>()) {}

WebKitGtkBackend::~WebKitGtkBackend() = default;

std::optional<std::string> WebKitGtkBackend::run(BackendEvents& events, AssetTable app_assets) {
  // GTK names the windows after the program (the X11 class, the Wayland app
  // id without an application): the application id, which the desktop entry
  // gives as StartupWMClass, so that docks group them with their launcher.
  g_set_prgname(std::string(identity::application_id).c_str());
  if (!gtk_init_check()) return "cannot open the display";
  g_set_application_name(std::string(identity::product_name).c_str());
  gtk_window_set_default_icon_name(std::string(identity::application_id).c_str());

  toolkit_->events = &events;
  toolkit_->assets = app_assets;
  // Not unique: a second start opens a second, independent main window.
  toolkit_->app.reset(gtk_application_new(std::string(identity::application_id).c_str(), G_APPLICATION_NON_UNIQUE));
  // Local to the run: the handler is disconnected on return, while the toolkit still holds the
  // application.
  SignalConnection activate(toolkit_->app.get(), "activate", G_CALLBACK(Toolkit::on_activate), toolkit_.get());
  int status = g_application_run(G_APPLICATION(toolkit_->app.get()), 0, nullptr);
  if (status != 0) return "the event loop ended with status " + std::to_string(status);
  return std::nullopt;
}

// The task moves to the heap and belongs to the event source, whose destroy callback deletes it
// after its one run, or unrun if the source is dropped. Default priority lets it take turns with
// ordinary events instead of waiting for an idle loop.
void WebKitGtkBackend::post(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::unique_ptr<BackendWindow> WebKitGtkBackend::create_window(const WindowOptions& options) {
  return std::make_unique<WebKitWindow>(*toolkit_->events, toolkit_->app.get(), toolkit_->session.get(),
                                        toolkit_->assets, options);
}

std::string WebKitGtkBackend::message_post_script() const {
  // The handler registered under this name answers with a reply (WebKitWindow).
  std::string channel = "window.webkit.messageHandlers." + std::string(identity::message_channel);
  // Called as a plain function, postMessage would lose the object it belongs to, so it is bound to
  // its channel. The outer function lets the channel's long expression be written and evaluated
  // once.
  return "((channel) => channel.postMessage.bind(channel))(" + channel + ")";
}

void WebKitGtkBackend::open_uri(const std::string& uri, std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // Takes the callback back from the raw pointer, so it is freed after either answer.
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        g_autoptr(GError) error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) (*done)(std::nullopt);
        else (*done)(std::string(error->message));
      },
      new Done(std::move(done)));
}

// Makes the loop in run() return. The application exists only once run() has made it, so this must
// not come earlier.
void WebKitGtkBackend::quit() { g_application_quit(G_APPLICATION(toolkit_->app.get())); }

std::filesystem::path WebKitGtkBackend::data_folder() const { return data_folder_of_user(); }

std::filesystem::path WebKitGtkBackend::download_folder() const { return user_download_folder(); }

}  // namespace tovrello
