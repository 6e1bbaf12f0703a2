/*
 * Gives each download a record attached to the download object, picks a free path for it and
 * reports its end once. The start handler attaches the record before it connects the other
 * handlers, which all read it. A chosen path stays in a shared set until the record is deleted, so
 * downloads running side by side get different paths.
 */
#include "platform/webkitgtk/downloads.hpp"

#include "core/download_names.hpp"
#include "platform/webkitgtk/webkit_window.hpp"

#include <set>
#include <string>

namespace tovrello {

namespace {

// Names handed to downloads still running: the files may not exist yet.
std::set<std::string> names_in_use;

struct Download {
  BackendEvents* events;
  DownloadResult result;

  ~Download() { names_in_use.erase(result.path); }
};

Download* state_of(WebKitDownload* download) {
  return static_cast<Download*>(g_object_get_data(G_OBJECT(download), "tovrello-download"));
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  auto& result = state_of(download)->result;
  result.suggested_name = suggested ? suggested : "";
  auto folder = user_download_folder().string();
  g_mkdir_with_parents(folder.c_str(), 0700);
  // Taken means on disk or in the set. If two downloads both suggest "a.pdf", the second cannot
  // have it even while the first has written no file yet.
  auto name = free_download_name(safe_download_name(result.suggested_name), [&](const std::string& candidate) {
    g_autofree char* path = g_build_filename(folder.c_str(), candidate.c_str(), nullptr);
    return names_in_use.contains(path) || g_file_test(path, G_FILE_TEST_EXISTS);
  });
  g_autofree char* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
  result.path = path;
  names_in_use.insert(result.path);
  // Should a file appear at this path after the check, the download fails instead of replacing it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, path);
  return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  auto* state = state_of(download);
  // The error set here also tells on_finished that the report is made.
  state->result.error = error->message;
  state->events->download_finished(state->result);
}

// Comes after "failed" too; the download is then reported already.
void on_finished(WebKitDownload* download, gpointer) {
  auto* state = state_of(download);
  if (!state->result.error) state->events->download_finished(state->result);
  // Clearing the data deletes the record and frees its path for later downloads, so `state` is
  // invalid from here on and the report must come first.
  g_object_set_data(G_OBJECT(download), "tovrello-download", nullptr);
}

}  // namespace

std::filesystem::path user_download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? folder : g_get_home_dir();
}

void save_download(WebKitNetworkSession*, WebKitDownload* download, gpointer events) {
  auto* state = new Download{static_cast<BackendEvents*>(events)};
  state->result.label = window_label_of(webkit_download_get_web_view(download));
  g_object_set_data_full(G_OBJECT(download), "tovrello-download", state,
                         [](gpointer state) { delete static_cast<Download*>(state); });
  // The download holds these connections; they end with it.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

}  // namespace tovrello
