/*
 * Builds small self-contained HTML pages as strings. Both page functions escape the address and
 * hand finished markup to one shared frame, which inserts what it is given unchanged, so text from
 * outside must be escaped before it gets there. A separate test of the load's error tells whether
 * a failure calls for a page at all.
 */
#include "platform/webkitgtk/load_error_page.hpp"

namespace tovrello {

namespace {

// Quotes are escaped as well as angle brackets and ampersands, so the result fits both in text and
// in a quoted attribute.
std::string escaped(std::string_view text) {
  g_autofree char* markup = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  return markup;
}

bool is_web_address(std::string_view address) {
  // The copy gives GLib a null-terminated string. The scheme returned is a static string of
  // GLib's, so it stays valid after the copy is gone.
  const char* scheme = g_uri_peek_scheme(std::string(address).c_str());
  return scheme && (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
}

// A page of the program's own in a collection window, in Chinese, with
// `body` (markup) under the heading. Runs no script.
std::string notice_page(std::string_view heading, const std::string& body) {
  return R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="UTF-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>)" +
         std::string(heading) +
         R"(</title>
<style>
body { margin: 0; padding: 15vh 24px 0; background: #f5f7fa; color: #303133;
       font-family: "PingFang SC", "Hiragino Sans GB", "Microsoft YaHei", "Noto Sans CJK SC", sans-serif; }
main { max-width: 560px; margin: 0 auto; }
h1 { font-size: 22px; font-weight: 600; }
p { line-height: 1.7; }
.address { color: #606266; word-break: break-all; }
a { color: #409eff; }
</style>
</head>
<body>
<main>
<h1>)" + std::string(heading) +
         R"(</h1>
)" + body +
         R"(
</main>
</body>
</html>
)";
}

}  // namespace

bool shows_load_error_page(const GError* error) {
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return false;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return false;
  return true;
}

std::string load_error_page(std::string_view address) {
  auto shown = escaped(address);
  // An address of another scheme, such as "file", gets the advice without a link. The link
  // continues the sentence, so the full stop is added after it.
  std::string retry = is_web_address(address) ? "，然后<a href=\"" + shown + "\">重新加载</a>" : "";
  return notice_page("无法打开网页", "<p>无法访问 <span class=\"address\">" + shown +
                                         "</span></p>\n<p>请检查网络连接；若该网站需要访问外网，请确认能够访问外网" +
                                         retry + "。</p>");
}

std::string app_address_page(std::string_view address) {
  return notice_page("此窗口不显示本程序的页面", "<p><span class=\"address\">" + escaped(address) +
                                                     "</span> 是本程序自己的页面，只在主窗口中显示。</p>\n"
                                                     "<p>采集窗口只打开外部网站，所以这里是空的。</p>");
}

}  // namespace tovrello
