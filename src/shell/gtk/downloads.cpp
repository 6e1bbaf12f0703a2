/*
 * Follows each download of a network session from start to end and reports the outcome to the main
 * window. A state object attached to the download carries the chosen path and the failure flag
 * between the signal handlers. The paths of running downloads are kept in a shared set, so that
 * two started together do not get the same file name.
 */
#include "shell/gtk/downloads.hpp"

#include "commands/diagnostics.hpp"
#include "shell/download_names.hpp"

#include <set>
#include <string>

namespace tovrello {

namespace {

// Names handed to downloads still running: the files may not exist yet.
std::set<std::string> names_in_use;

struct Download {
  GtkShell* shell;
  std::string suggested;
  std::string path;
  bool failed = false;

  // Gives the name back however the download ends. If no destination was chosen the path is empty,
  // and there is nothing to erase.
  ~Download() { names_in_use.erase(path); }
};

Download* state_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), "tovrello-download"));
}

std::string download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  auto* state = state_of(download);
  state->suggested = suggested ? suggested : "";
  auto folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  // A name counts as taken if the file exists or a running download holds it. When two downloads
  // suggest the same free name, the second is refused it by the set, even before the first has
  // created its file.
  auto name = free_download_name(safe_download_name(state->suggested), [&](const std::string& candidate) {
    g_autofree char* path = g_build_filename(folder.c_str(), candidate.c_str(), nullptr);
    return names_in_use.contains(path) || g_file_test(path, G_FILE_TEST_EXISTS);
  });
  g_autofree char* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
  state->path = path;
  names_in_use.insert(state->path);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path);
  return TRUE;
}

// WebKit emits "finished" after "failed" as well, so the flag keeps on_finished from also
// reporting success.
void on_failed(WebKitDownload* download, GError* error, gpointer) {
  auto* state = state_of(download);
  state->failed = true;
  write_line(stderr, "下载失败: ", state->suggested + ": " + error->message);
  state->shell->emit("main", "download-done",
                     {{"ok", false}, {"file", state->suggested}, {"error", std::string(error->message)}});
}

void on_finished(WebKitDownload* download, gpointer) {
  auto* state = state_of(download);
  if (!state->failed) state->shell->emit("main", "download-done", {{"ok", true}, {"file", state->path}});
  // Clearing the data runs its destroy function, which deletes the state and releases the name;
  // `state` must not be used after this.
  g_object_set_data(G_OBJECT(download), "tovrello-download", nullptr);
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer shell) {
  // The download owns its state, so the state is deleted with it even if "finished" never comes.
  g_object_set_data_full(G_OBJECT(download), "tovrello-download", new Download{static_cast<GtkShell*>(shell)},
                         [](gpointer state) { delete static_cast<Download*>(state); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace

void save_downloads(WebKitNetworkSession* session, GtkShell& shell) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), &shell);
}

}  // namespace tovrello
