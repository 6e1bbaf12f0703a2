/*
 * Starts the GTK application, keeps it running and turns the way it ended into a process exit
 * status. The assets and the display are checked first; the event loop then activates the
 * application, which creates the session, the shell and the main window. The callbacks share a
 * Program on the stack of run_application, which outlives the loop and is taken apart after it.
 */
#include "shell/gtk/application.hpp"

#include "app/identity.hpp"
#include "shell/gtk/app_scheme.hpp"
#include "shell/gtk/downloads.hpp"

#include <cstdio>
#include <memory>
#include <string>

namespace tovrello {

namespace {

constexpr int fatal_status = 101;

struct Program {
  AssetTable assets;
  std::function<void(GtkShell&)> on_started;
  WebKitNetworkSession* session = nullptr;
  std::unique_ptr<GtkShell> shell;
  bool failed = false;
};

// Only records the failure and ends the loop; run_application turns the flag into the exit status,
// after the normal clean-up.
void fail(Program& program, GApplication* app, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", std::string(identity::product_name).c_str(), what.c_str());
  program.failed = true;
  g_application_quit(app);
}

std::string app_folder(const char* base) {
  g_autofree char* path = g_build_filename(base, std::string(identity::application_id).c_str(), nullptr);
  return path;
}

void on_activate(GtkApplication* app, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  // A repeated activation must not build a second session and shell over the first.
  if (program.shell) return;

  // Browsing data persists in one session shared by every window.
  program.session = webkit_network_session_new(app_folder(g_get_user_data_dir()).c_str(),
                                               app_folder(g_get_user_cache_dir()).c_str());
  // The scheme has to be registered before the main window loads its page, and the download
  // handler connected before a page can start a download.
  register_app_scheme(webkit_web_context_get_default(), program.assets);
  program.shell = std::make_unique<GtkShell>(app, program.session);
  save_downloads(program.session, *program.shell);

  WindowRequest main{"main", std::string(identity::product_name), main_page_url, 1260, 846, nullptr};
  if (auto error = program.shell->create_window(std::move(main)))
    return fail(program, G_APPLICATION(app), "setting up the application failed: " + *error);
  if (program.on_started) program.on_started(*program.shell);
}

}  // namespace

int run_application(AssetTable assets, std::function<void(GtkShell&)> on_started) {
  if (!find_asset(assets, "/index.html")) {
    std::fprintf(stderr, "%s: the built-in configuration failed during creation: no /index.html\n",
                 std::string(identity::product_name).c_str());
    return fatal_status;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "%s: running the application failed: cannot open the display\n",
                 std::string(identity::product_name).c_str());
    return fatal_status;
  }
  g_set_application_name(std::string(identity::product_name).c_str());
  gtk_window_set_default_icon_name(std::string(identity::application_id).c_str());

  Program program{assets, std::move(on_started)};
  GtkApplication* app = gtk_application_new(std::string(identity::application_id).c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &program);
  int status = g_application_run(G_APPLICATION(app), 0, nullptr);
  // Read before the shell is destroyed; it stays 0 if activation never got as far as creating one.
  int exit_status = program.shell ? program.shell->exit_status() : 0;
  // The shell goes first, because it holds plain pointers to the application and the session.
  program.shell.reset();
  g_object_unref(app);
  if (program.session) g_object_unref(program.session);

  // A failed start outranks the loop's status, and both outrank the status the shell was given.
  if (program.failed) return fatal_status;
  if (status != 0) {
    std::fprintf(stderr, "%s: running the application failed: the event loop ended with status %d\n",
                 std::string(identity::product_name).c_str(), status);
    return fatal_status;
  }
  return exit_status;
}

}  // namespace tovrello
