#include "net/http_engine.hpp"

#include "net/address.hpp"
#include "net/limits.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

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

// One hop of a call: a request and its response. Replaced for every hop.
struct Hop {
  std::unique_ptr<CURL, EasyCloser> easy{curl_easy_init()};
  HeaderList headers;
  std::string body;
  bool headers_done = false;
  std::string location;  // set when this hop answered with a redirect
  bool too_large = false;
  char error[CURL_ERROR_SIZE] = {};
};

// One call, across its redirects.
struct Call {
  HttpEngine& engine;
  FetchRequest request;
  std::function<void(FetchResult)> done;
  MemoryBudget::Ticket ticket;
  std::string url;    // the current hop's
  std::string proxy;  // for the current hop, "" for none
  std::string referer;
  int redirects = 0;
  // Time spent waiting for memory does not count: no call fails for want
  // of room.
  Clock::time_point deadline = Clock::now() + call_timeout;
  std::optional<Clock::time_point> waiting_since;
  std::unique_ptr<Hop> hop;
  std::string content_type;  // of the final response

  static size_t on_header(char* data, size_t size, size_t count, void* user);
  static size_t on_body(char* data, size_t size, size_t count, void* user);
};

namespace {

// A header value may hold any byte but the controls (tab excepted).
bool valid_header_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

FetchResult failure(const char* prefix, std::string_view what, const std::string& url, std::string_view cause) {
  std::string text = std::string(prefix) + std::string(what) + " for url (" + public_address(url) + ")";
  if (!cause.empty()) text += ": " + std::string(cause);
  return {std::move(text), {}};
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

void configure(Call& call) {
  Hop& hop = *call.hop;
  CURL* easy = hop.easy.get();
  curl_easy_setopt(easy, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.error);

  // Nothing shared with any other call.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);

  hop.headers.add("Accept: */*");
  // "Name;" is libcurl's way of sending a header with an empty value.
  hop.headers.add(call.request.user_agent.empty() ? "User-Agent;" : "User-Agent: " + call.request.user_agent);
  if (!call.referer.empty()) hop.headers.add("Referer: " + call.referer);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, hop.headers.list);

  curl_easy_setopt(easy, CURLOPT_PROXY, call.proxy.c_str());  // "" means direct
  curl_easy_setopt(easy, CURLOPT_NOPROXY, call.request.proxies.no_proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set_trusted_roots(easy);

  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(connect_timeout));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_timeout.count()));

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, Call::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &call);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Call::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &call);
}

std::string content_type_of(CURL* easy) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, "Content-Type", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  return header->value;
}

FetchResult too_large(const std::string& url) {
  return failure(read_failed, "response body larger than " + std::to_string(max_body_bytes >> 20) + " MiB", url, {});
}

FetchResult failure_of(const Call& call, CURLcode code) {
  const Hop& hop = *call.hop;
  std::string_view cause = hop.error[0] ? std::string_view(hop.error) : curl_easy_strerror(code);
  if (hop.too_large) return too_large(call.url);
  if (code == CURLE_OPERATION_TIMEDOUT) return failure(request_failed, "request timed out", call.url, cause);
  if (hop.headers_done) return failure(read_failed, "error reading response body", call.url, cause);
  return failure(request_failed, "error sending request", call.url, cause);
}

CURLM* new_multi() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return curl_multi_init();
}

}  // namespace

size_t Call::on_header(char* data, size_t size, size_t count, void* user) {
  auto& call = *static_cast<Call*>(user);
  Hop& hop = *call.hop;
  std::string_view line(data, size * count);
  if (line != "\r\n" && line != "\n") return size * count;

  long status = 0;
  curl_easy_getinfo(hop.easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return size * count;  // an interim response; the real one follows
  hop.headers_done = true;

  curl_header* location = nullptr;
  if (is_redirect_status(status) &&
      curl_easy_header(hop.easy.get(), "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK) {
    // The redirect's own body is of no use; stop here and follow.
    hop.location = location->value;
    return 0;
  }
  curl_off_t length = -1;
  curl_easy_getinfo(hop.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length > static_cast<curl_off_t>(max_body_bytes)) {
    hop.too_large = true;
    return 0;
  }
  // Room for the announced length at once, so the body never moves while
  // it grows; only the bytes received count against the budget.
  if (length > 0) hop.body.reserve(static_cast<std::size_t>(length));
  return size * count;
}

size_t Call::on_body(char* data, size_t size, size_t count, void* user) {
  auto& call = *static_cast<Call*>(user);
  Hop& hop = *call.hop;
  size_t length = size * count;
  if (hop.body.size() + length > max_body_bytes) {
    hop.too_large = true;
    return 0;
  }
  if (!call.engine.budget_.try_take(call.ticket, length)) {
    // libcurl hands the same bytes again once resumed, and does not take
    // a paused transfer for a stalled one.
    call.engine.paused_.emplace(call.ticket, hop.easy.get());
    if (!call.waiting_since) call.waiting_since = Clock::now();
    return CURL_WRITEFUNC_PAUSE;
  }
  if (call.waiting_since) call.deadline += Clock::now() - *std::exchange(call.waiting_since, std::nullopt);
  hop.body.append(data, length);
  return length;
}

HttpEngine& HttpEngine::shared() {
  // Never destroyed: the engine thread runs until the process ends, and a
  // call still in flight at exit simply ends with it.
  static HttpEngine* engine = new HttpEngine();
  return *engine;
}

HttpEngine::HttpEngine(DesktopProxy desktop_proxy, std::size_t budget)
    : desktop_proxy_(std::move(desktop_proxy)), multi_(new_multi()), budget_(budget, max_call_bytes, [this] {
        room_ = true;
        curl_multi_wakeup(multi_);
      }) {
  // One transfer per connection, never two requests on one.
  curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
  thread_ = std::thread([this] { run(); });
}

HttpEngine::~HttpEngine() {
  {
    std::unique_lock lock(mutex_);
    all_settled_.wait(lock, [this] { return unsettled_ == 0; });
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  thread_.join();
  curl_multi_cleanup(multi_);
}

void HttpEngine::fetch(FetchRequest request, std::function<void(FetchResult)> done) {
  std::string url = normalize_url(request.url);
  std::string scheme;
  if (std::string reason = check_url(url, scheme); !reason.empty())
    return done(failure(request_failed, "invalid address", request.url, reason));
  if (!valid_header_value(request.user_agent))
    return done(failure(request_failed, "invalid User-Agent header value (control character)", url, {}));

  {
    std::lock_guard lock(mutex_);
    ++unsettled_;
  }
  auto call = std::make_shared<Call>(Call{*this, std::move(request), std::move(done), budget_.join(), std::move(url)});
  choose_proxy_then_start(std::move(call));
}

void HttpEngine::choose_proxy_then_start(std::shared_ptr<Call> call) {
  workers_.post([this, call = std::move(call)] {
    try {
      call->proxy = choose_proxy(call->request.proxies, desktop_proxy_, scheme_of(call->url), call->url);
    } catch (const std::exception& e) {
      return settle(*call, failure(request_failed, "cannot choose a proxy", call->url, e.what()));
    }
    {
      std::lock_guard lock(mutex_);
      incoming_.push_back(call);
    }
    curl_multi_wakeup(multi_);
  });
}

void HttpEngine::run() {
  for (;;) {
    std::vector<std::shared_ptr<Call>> arrived;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      arrived.swap(incoming_);
    }
    for (auto& call : arrived) start_hop(std::move(call));
    if (room_.exchange(false)) resume_paused();

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued))
      if (message->msg == CURLMSG_DONE) finish_hop(message->easy_handle, message->data.result);
    end_overdue();

    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void HttpEngine::start_hop(std::shared_ptr<Call> call) {
  call->hop = std::make_unique<Hop>();
  configure(*call);
  CURL* easy = call->hop->easy.get();
  active_.emplace(easy, std::move(call));
  curl_multi_add_handle(multi_, easy);
}

void HttpEngine::end_overdue() {
  auto now = Clock::now();
  std::vector<CURL*> overdue;
  for (const auto& [easy, call] : active_)
    if (!call->waiting_since && now >= call->deadline) overdue.push_back(easy);
  for (CURL* easy : overdue) {
    curl_multi_remove_handle(multi_, easy);
    std::shared_ptr<Call> call = std::move(active_.extract(easy).mapped());
    paused_.erase(call->ticket);
    settle(*call, failure(request_failed, "request timed out", call->url,
                          "no complete answer within " + std::to_string(call_timeout.count()) + " s"));
  }
}

// Oldest first, so the call that may always grow gets the room first. A
// transfer that still finds none pauses again.
void HttpEngine::resume_paused() {
  for (const auto& paused : std::exchange(paused_, {})) curl_easy_pause(paused.second, CURLPAUSE_CONT);
}

void HttpEngine::finish_hop(CURL* easy, CURLcode code) {
  curl_multi_remove_handle(multi_, easy);
  std::shared_ptr<Call> call = std::move(active_.extract(easy).mapped());
  paused_.erase(call->ticket);
  Hop& hop = *call->hop;

  if (!hop.location.empty()) {
    std::string next_url = normalize_url(resolve(call->url, hop.location));
    std::string next_scheme;
    if (++call->redirects > max_redirects)
      return settle(*call,
                    failure(request_failed, "too many redirects (" + std::to_string(call->redirects) + " in a row)",
                            call->url, {}));
    if (std::string reason = check_url(next_url, next_scheme); !reason.empty())
      return settle(*call, failure(request_failed, "invalid redirect to \"" + public_address(next_url) + "\"",
                                   call->url, reason));
    if (Clock::now() >= call->deadline)
      return settle(*call, failure(request_failed, "request timed out", call->url, "while following redirects"));

    // The referring address never leaks from https to http.
    bool downgrade = scheme_of(call->url) == "https" && next_scheme == "http";
    call->referer = downgrade ? std::string() : public_address(call->url);
    call->url = std::move(next_url);
    call->hop.reset();
    return choose_proxy_then_start(std::move(call));
  }

  if (code != CURLE_OK) return settle(*call, failure_of(*call, code));
  // libcurl takes a connection closed inside the header block for the end
  // of a response without a body.
  if (!hop.headers_done)
    return settle(*call,
                  failure(request_failed, "connection closed before the end of the response headers", call->url, {}));
  call->content_type = content_type_of(easy);
  decode(std::move(call));
}

void HttpEngine::decode(std::shared_ptr<Call> call) {
  workers_.post([this, call = std::move(call)] {
    std::string body = std::move(call->hop->body);
    call->hop.reset();
    std::string text;
    std::size_t announced = 0;
    try {
      text = net::decode(body, Encoding::of_content_type(call->content_type), [&](std::size_t bytes) {
        budget_.take(call->ticket, bytes);
        announced += bytes;
      });
    } catch (const std::exception& e) {
      return settle(*call, failure(read_failed, "cannot decode the body", call->url, e.what()));
    }
    std::size_t body_size = body.size();
    body = std::string();
    budget_.give_back(call->ticket, body_size + (announced - text.size()));
    settle(*call, {{}, std::move(text)});
  });
}

// Whatever the caller's callback throws must not end the thread that runs
// it, and every call after it.
void HttpEngine::settle(Call& call, FetchResult result) {
  try {
    call.done(std::move(result));
  } catch (...) {
  }
  budget_.leave(call.ticket);
  std::lock_guard lock(mutex_);
  if (--unsettled_ == 0) all_settled_.notify_all();
}

}  // namespace tovrello::net
