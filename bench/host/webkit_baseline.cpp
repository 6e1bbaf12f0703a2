// Baselines for the host benchmarks: the plainest WebKitGTK programs that do
// what the host does, measured side by side with it.
//
//   webkit_baseline window
//       one window with one web view showing an empty page; prints
//       {"loaded": <epoch ms of the page's load event end>} once loaded and
//       stays open until killed.
//   webkit_baseline channel <count> <payload bytes>
//       the page posts <count> messages through a script message handler with
//       reply, the program answers each at once; prints {"ms": <elapsed>} and
//       exits.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

GMainLoop* loop;

void on_window_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // An empty page paints nothing contentful: its first paint is its load.
  const char* script =
      "new Promise((done) => { const check = () => { const nav = performance.getEntriesByType('navigation')[0];"
      " const end = nav ? nav.loadEventEnd : performance.timing.loadEventEnd - performance.timeOrigin;"
      " if (end > 0) done({ loaded: performance.timeOrigin + end, navigated: performance.timeOrigin }); else "
      "setTimeout(check, 5); }; check(); })";
  webkit_web_view_call_async_javascript_function(
      view, ("return await " + std::string(script)).c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* r, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &error);
        char* json = jsc_value_to_json(value, 0);
        std::printf("%s\n", json);
        std::fflush(stdout);
        g_free(json);
        g_object_unref(value);
      },
      nullptr);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

void on_channel_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* args = static_cast<std::pair<int, int>*>(data);
  std::string script = "(async () => { const payload = 'x'.repeat(" + std::to_string(args->second) +
                       "); const start = performance.now(); const calls = [];"
                       " for (let i = 0; i < " +
                       std::to_string(args->first) +
                       "; i++) calls.push(window.webkit.messageHandlers.bare.postMessage(payload));"
                       " await Promise.all(calls); return { ms: performance.now() - start }; })()";
  // evaluate_javascript does not wait for promises; wrap through the async function call.
  std::string body = "return await " + script + ";";
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* v, GAsyncResult* r, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &error);
        char* json = jsc_value_to_json(value, 0);
        std::printf("%s\n", json);
        std::fflush(stdout);
        g_free(json);
        g_object_unref(value);
        g_main_loop_quit(loop);
      },
      nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "window" && mode != "channel") {
    std::fprintf(stderr, "usage: webkit_baseline window | channel <count> <payload bytes>\n");
    return 2;
  }
  gtk_init();
  loop = g_main_loop_new(nullptr, FALSE);
  GtkWidget* window = gtk_window_new();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_window_set_default_size(GTK_WINDOW(window), 1260, 846);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));

  std::pair<int, int> channel_args;
  if (mode == "window") {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_window_loaded), nullptr);
  } else {
    channel_args = {argc > 2 ? std::atoi(argv[2]) : 10000, argc > 3 ? std::atoi(argv[3]) : 400};
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_channel_loaded), &channel_args);
  }
  webkit_web_view_load_html(view, "<!DOCTYPE html><html><head><title>empty</title></head><body></body></html>",
                            "http://localhost/");
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(loop);
  return 0;
}
