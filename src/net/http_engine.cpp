#include "net/http_engine.hpp"

#include "net/limits.hpp"

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace tovrello::net {

using Clock = std::chrono::steady_clock;

struct HeaderList {
  curl_slist* list = nullptr;

  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { clear(); }

  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
  void clear() {
    curl_slist_free_all(list);
    list = nullptr;
  }
};

struct EasyCloser {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct UrlCloser {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlCloser>;

// One call, across its redirects. Per-hop fields are reset for each hop.
struct Transfer {
  FetchRequest request;
  std::function<void(FetchResult)> done;
  std::string url;  // the current hop
  std::string proxy;  // for the current hop, "" for none
  std::string referer;
  int redirects = 0;
  Clock::time_point deadline = Clock::now() + call_timeout;

  std::unique_ptr<CURL, EasyCloser> easy;
  HeaderList headers;
  std::string body;
  bool headers_done = false;
  std::string location;  // set when this hop answered with a redirect
  bool too_large = false;
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

std::string url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

// As a browser reads an address typed or scraped from markup: surrounding
// spaces and controls and any tab or line break inside are dropped, and
// spaces and non-ASCII bytes after the host are percent-encoded (libcurl
// sends them raw otherwise). A non-ASCII host is left to libcurl's IDN.
std::string normalize_url(std::string_view url) {
  while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20) url.remove_prefix(1);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.remove_suffix(1);
  std::size_t authority = url.find("://");
  std::size_t after_host = authority == std::string_view::npos ? 0 : url.find_first_of("/?#", authority + 3);
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string normalized;
  for (std::size_t i = 0; i < url.size(); ++i) {
    auto c = static_cast<unsigned char>(url[i]);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (i >= after_host && (c == ' ' || c >= 0x80)) {
      normalized += '%';
      normalized += hex[c >> 4];
      normalized += hex[c & 15];
    } else {
      normalized += static_cast<char>(c);
    }
  }
  return normalized;
}

// Parses an absolute http or https address; returns the reason otherwise.
std::string check_url(const std::string& url, std::string& scheme) {
  Url parsed(curl_url());
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE);
  if (code != CURLUE_OK) return curl_url_strerror(code);
  scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return "unsupported scheme \"" + scheme + "\"";
  return {};
}

// An address as it may be shown or sent on: without user name, password
// and fragment.
std::string public_address(const std::string& url) {
  Url parsed(curl_url());
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) return url;
  curl_url_set(parsed.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(parsed.get(), CURLUPART_FRAGMENT, nullptr, 0);
  return url_part(parsed.get(), CURLUPART_URL);
}

// `location` read against `base`, as a browser resolves a redirect.
std::string resolve(const std::string& base, const std::string& location) {
  Url parsed(curl_url());
  if (curl_url_set(parsed.get(), CURLUPART_URL, base.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK ||
      curl_url_set(parsed.get(), CURLUPART_URL, location.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK)
    return location;
  return url_part(parsed.get(), CURLUPART_URL);
}

std::string scheme_of(const std::string& url) {
  std::string scheme;
  check_url(url, scheme);
  return scheme;
}

// A header value may hold any byte but the controls (tab excepted).
bool valid_header_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

FetchResult failure(const char* prefix, std::string_view what, const std::string& url,
                    std::string_view cause) {
  std::string text = std::string(prefix) + std::string(what) + " for url (" + public_address(url) + ")";
  if (!cause.empty()) text += ": " + std::string(cause);
  return {std::move(text), {}, {}};
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line != "\r\n" && line != "\n") return size * count;

  long status = 0;
  curl_easy_getinfo(transfer->easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size * count;  // an interim response; the real one follows
  transfer->headers_done = true;

  curl_header* location = nullptr;
  if (is_redirect_status(status) &&
      curl_easy_header(transfer->easy.get(), "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) {
    // The redirect's own body is of no use; stop here and follow.
    transfer->location = location->value;
    return 0;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (transfer->body.size() + length > max_body_bytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, length);
  return length;
}

long milliseconds(std::chrono::steady_clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// The OpenSSL variables that name the trusted roots, honoured as OpenSSL
// programs and the curl tool do; unset, libcurl's system bundle applies.
void set_trusted_roots(CURL* easy) {
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
}

void configure(Transfer& t) {
  CURL* easy = t.easy.get();
  curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);

  // Nothing shared with any other call.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);

  t.headers.add("Accept: */*");
  // "Name;" is libcurl's way of sending a header with an empty value.
  t.headers.add(t.request.user_agent.empty() ? "User-Agent;" : "User-Agent: " + t.request.user_agent);
  if (!t.referer.empty()) t.headers.add("Referer: " + t.referer);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers.list);

  curl_easy_setopt(easy, CURLOPT_PROXY, t.proxy.c_str());  // "" means direct
  curl_easy_setopt(easy, CURLOPT_NOPROXY, t.request.proxies.no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set_trusted_roots(easy);

  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(connect_timeout));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, milliseconds(t.deadline - Clock::now())));

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
}

std::string content_type_of(CURL* easy) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, "Content-Type", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  return header->value;
}

FetchResult failure_of(const Transfer& t, CURLcode code) {
  std::string_view cause = t.error[0] ? std::string_view(t.error) : curl_easy_strerror(code);
  if (t.too_large)
    return failure(read_failed, "response body larger than " + std::to_string(max_body_bytes >> 20) + " MiB",
                   t.url, {});
  if (code == CURLE_OPERATION_TIMEDOUT) return failure(request_failed, "request timed out", t.url, cause);
  if (t.headers_done) return failure(read_failed, "error reading response body", t.url, cause);
  return failure(request_failed, "error sending request", t.url, cause);
}

// The caller's callback runs on the engine thread; whatever it throws must
// not end that thread and every call after it.
void settle(Transfer& t, FetchResult result) {
  try {
    t.done(std::move(result));
  } catch (...) {
  }
}

}  // namespace

HttpEngine& HttpEngine::shared() {
  // Never destroyed: the engine thread runs until the process ends, and a
  // call still in flight at exit simply ends with it.
  static HttpEngine* engine = new HttpEngine();
  return *engine;
}

HttpEngine::HttpEngine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  // One transfer per connection, never two requests on one.
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
  thread_ = std::thread([this] { run(); });
  thread_.detach();
}

void HttpEngine::fetch(FetchRequest request, std::function<void(FetchResult)> done) {
  std::string url = normalize_url(request.url);
  std::string scheme;
  if (std::string reason = check_url(url, scheme); !reason.empty())
    return done(failure(request_failed, "invalid address", request.url, reason));
  if (!valid_header_value(request.user_agent))
    return done(failure(request_failed, "invalid User-Agent header value (control character)", url, {}));

  auto transfer = std::make_unique<Transfer>();
  // Asking the desktop for a proxy may take a moment: done here, on the
  // caller's thread, never on the engine's.
  transfer->proxy = choose_proxy(request.proxies, scheme, url);
  transfer->url = std::move(url);
  transfer->request = std::move(request);
  transfer->done = std::move(done);
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void HttpEngine::run() {
  for (;;) {
    std::vector<std::unique_ptr<Transfer>> arrived;
    {
      std::lock_guard lock(mutex_);
      arrived.swap(incoming_);
    }
    for (auto& transfer : arrived) start_hop(std::move(transfer));

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued))
      if (message->msg == CURLMSG_DONE) finish_hop(message->easy_handle, message->data.result);

    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void HttpEngine::start_hop(std::unique_ptr<Transfer> transfer) {
  transfer->easy.reset(curl_easy_init());
  transfer->headers.clear();
  transfer->body.clear();
  transfer->location.clear();
  transfer->headers_done = transfer->too_large = false;
  transfer->error[0] = '\0';
  configure(*transfer);

  CURL* easy = transfer->easy.get();
  active_.emplace(easy, std::move(transfer));
  curl_multi_add_handle(multi_, easy);
}

void HttpEngine::finish_hop(CURL* easy, CURLcode code) {
  curl_multi_remove_handle(multi_, easy);
  auto node = active_.extract(easy);
  std::unique_ptr<Transfer> transfer = std::move(node.mapped());
  Transfer& t = *transfer;

  if (!t.location.empty()) {
    std::string next_url = normalize_url(resolve(t.url, t.location));
    std::string next_scheme;
    if (++t.redirects > max_redirects)
      return settle(t, failure(request_failed, "too many redirects (" + std::to_string(t.redirects) + " in a row)",
                            t.url, {}));
    if (std::string reason = check_url(next_url, next_scheme); !reason.empty())
      return settle(t, failure(request_failed, "invalid redirect to \"" + next_url + "\"", t.url, reason));
    if (Clock::now() >= t.deadline)
      return settle(t, failure(request_failed, "request timed out", t.url, "while following redirects"));

    // The referring address never leaks from https to http.
    bool downgrade = scheme_of(t.url) == "https" && next_scheme == "http";
    t.referer = downgrade ? std::string() : public_address(t.url);
    t.proxy = choose_proxy(t.request.proxies, next_scheme, next_url);
    t.url = std::move(next_url);
    return start_hop(std::move(transfer));
  }

  if (code != CURLE_OK) return settle(t, failure_of(t, code));
  settle(t, {{}, content_type_of(easy), std::move(t.body)});
}

}  // namespace tovrello::net
