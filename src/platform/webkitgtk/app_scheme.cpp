/*
 * Answers requests for the program's own pages out of an asset table, but only for web views that
 * carry a mark. Granting sets the mark on the view object itself, and both ways to a page test it:
 * the scheme handler on each request, and the direct load before it looks anything up. So a view
 * must be granted before its first page is loaded. A page loaded directly keeps its own address,
 * so what it then asks for under the scheme still goes through the handler.
 */
#include "platform/webkitgtk/app_scheme.hpp"

#include "app/identity.hpp"

#include <exception>
#include <libsoup/soup.h>
#include <optional>
#include <string>

namespace tovrello {

namespace {

constexpr const char* granted_key = "tovrello-app-pages";

// A null view counts as not granted.
bool granted(WebKitWebView* view) { return view && g_object_get_data(G_OBJECT(view), granted_key); }

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
             std::string_view content_type) {
  auto size = static_cast<gint64>(body.size());
  // The bytes get a copy of their own, since the stream may still be read after `body` is gone. An
  // empty body gives a null copy of length 0, which GBytes accepts.
  g_autoptr(GBytes) bytes = g_bytes_new_take(g_memdup2(body.data(), body.size()), body.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, reason);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The page's fetch sees only the headers given here, not the content type above.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* assets = static_cast<AssetTable*>(data);
  // Tested before the lookup, so a view without the grant gets the same error whether or not the
  // path exists.
  if (!granted(webkit_uri_scheme_request_get_web_view(request))) {
    g_autoptr(GError) error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
                                                  "the program's pages are for the main window only");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // C code calls this handler, and an exception must not unwind into it: a failed lookup becomes a
  // 500 answer.
  try {
    if (auto asset = find_asset(*assets, path ? path : "")) {
      respond(request, 200, "OK", std::move(asset->content), asset->content_type);
      return;
    }
    respond(request, 404, "Not Found", "not found", "text/plain; charset=utf-8");
  } catch (const std::exception& error) {
    respond(request, 500, "Internal Server Error", error.what(), "text/plain; charset=utf-8");
  }
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, AssetTable assets) {
  std::string scheme(identity::app_scheme);
  // The handler outlives this call, so it gets a table on the heap, deleted through the callback
  // below.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, new AssetTable(assets),
                                         [](gpointer data) { delete static_cast<AssetTable*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

bool load_app_document(WebKitWebView* view, AssetTable assets, const std::string& uri) {
  if (!granted(view) || !is_app_address(uri.c_str())) return false;
  // Splits off query and fragment and decodes percent escapes: "/a%20b.html?x=1" is looked up as
  // "/a b.html".
  g_autoptr(GUri) address = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!address) return false;
  std::optional<Asset> page;
  try {
    page = find_asset(assets, g_uri_get_path(address));
  } catch (const std::exception&) {
    return false;  // the scheme answers with the error
  }
  if (!page || !page->content_type.starts_with("text/html")) return false;
  g_autoptr(GBytes) document = g_bytes_new(page->content.data(), page->content.size());
  webkit_web_view_load_bytes(view, document, "text/html", "UTF-8", uri.c_str());
  return true;
}

void grant_app_pages(WebKitWebView* view) { g_object_set_data(G_OBJECT(view), granted_key, GINT_TO_POINTER(1)); }

bool is_app_address(const char* uri) {
  // Lower case, as GLib gives every scheme.
  const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
  return scheme && identity::app_scheme == scheme;
}

}  // namespace tovrello
