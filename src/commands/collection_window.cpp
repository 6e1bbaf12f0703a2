/*
 * Opens a window on a given address and arranges for a script to run in its pages.
 * create_window_with_js checks the arguments, fills the request and attaches a
 * CollectionPageLoader, which from then on reacts to load events with the optional fetch hook and
 * the caller's script.
 */
#include "commands/collection_window.hpp"

#include "core/diagnostics.hpp"

#include <memory>

namespace tovrello {

// The hook reads a clone because a response body can be consumed only once and the page still
// needs the original. The empty rejection handler ignores bodies that cannot be read.
const std::string_view fetch_hook_script = R"JS(const realFetch = window.fetch;
window.fetch = function (...args) {
  return realFetch(...args).then((response) => {
    response.clone().text().then((text) => {
      console.info('response', text);
      if (window.ReceiveFetchRes) window.ReceiveFetchRes(args[0], text);
    }, () => {});
    return response;
  });
};
)JS";

std::string window_label(std::chrono::system_clock::time_point now) {
  // The cast truncates, so 12.9 seconds after the epoch gives "12".
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::to_string(seconds);
}

bool is_absolute_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(url[0])) return false;
  // Only the characters before the first colon are tested: "https:" passes, while "a/b:c" fails on
  // the slash.
  for (char c : url.substr(1, colon - 1))
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

void CollectionPageLoader::started(const std::string& uri, PageView& page) {
  write_line(stdout, "页面开始加载: ", uri);
  // A failed hand-over of the hook is dropped silently, unlike one of the script in finished,
  // which goes to stderr.
  if (fetchhook_) page.evaluate(std::string(fetch_hook_script), [](std::string) {});
}

void CollectionPageLoader::finished(const std::string& uri, PageView& page) {
  write_line(stdout, "页面加载完成: ", uri);
  page.evaluate(script_, [](std::string error) { write_line(stderr, "执行脚本失败: ", error); });
}

void create_window_with_js(Host& host, ArgumentReader& args, Reply reply) {
  WindowRequest window;
  window.title = args.text("title");
  window.url = args.text("url");
  auto script = args.text("script");
  auto fetchhook = args.boolean("fetchhook");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  if (!is_absolute_url(window.url))
    return reply(Outcome::failure("create_window_with_js: not an absolute address: " + window.url));
  window.width = 800;
  window.height = 600;
  window.on_load = std::make_shared<CollectionPageLoader>(std::move(script), fetchhook);
  // Made here, on the GUI thread where calls arrive in order, so that of two
  // calls in one second the first gets the label and the second is told.
  window.label = window_label(std::chrono::system_clock::now());
  host.open_window(std::move(window), reply);
}

}  // namespace tovrello
