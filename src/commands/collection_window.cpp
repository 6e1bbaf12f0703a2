#include "commands/collection_window.hpp"

#include "commands/diagnostics.hpp"

#include <memory>

namespace tovrello {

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
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::to_string(seconds);
}

bool is_absolute_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_alpha(url[0])) return false;
  for (char c : url.substr(1, colon - 1))
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

void CollectionPageLoader::started(const std::string& uri, PageView& page) {
  write_line(stdout, "页面开始加载: ", uri);
  if (fetchhook_) page.evaluate(std::string(fetch_hook_script), [](std::string) {});
}

void CollectionPageLoader::finished(const std::string& uri, PageView& page) {
  write_line(stdout, "页面加载完成: ", uri);
  page.evaluate(script_, [](std::string error) { write_line(stderr, "执行脚本失败: ", error); });
}

void create_window_with_js(Shell& shell, CollectionWindowRequest request, Reply reply) {
  if (!is_absolute_url(request.url)) {
    reply(Outcome::failure("create_window_with_js: not an absolute address: " + request.url));
    return;
  }
  WindowRequest window{window_label(std::chrono::system_clock::now()),
                       std::move(request.title),
                       std::move(request.url),
                       800,
                       600,
                       std::make_shared<CollectionPageLoader>(std::move(request.script), request.fetchhook)};
  shell.dispatch([&shell, window = std::move(window), reply]() mutable {
    auto error = shell.create_window(std::move(window));
    reply(error ? Outcome::failure(*error) : Outcome::success());
  });
}

}  // namespace tovrello
