// http_get benchmarks, each a ratio against a baseline measured in the same run:
//   1. 200 calls at once to a server answering each after 200 ms, against one call;
//   2. 1,000 sequential calls for a small body, against a bare libcurl loop
//      with a fresh easy handle per request;
//   3. decoding 10 MB of Shift_JIS and of windows-1251, against ICU's own
//      conversion of the same bytes to UTF-8.
// The "url: " lines of http_get go to /dev/null; figures go to the real stdout.
#include "commands/http_get.hpp"
#include "net/text_decoding.hpp"

#include <curl/curl.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

FILE* report = nullptr;

// A loopback HTTP server with a thread per connection, so that hundreds of
// waiting answers cost it nothing: "/delay" answers after 200 ms, anything
// else at once. Each answer closes its connection.
class BenchServer {
 public:
  BenchServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1024);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    std::thread([this] { accept_loop(); }).detach();
  }

  std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void accept_loop() {
    for (;;) {
      int client = accept(listener_, nullptr, nullptr);
      if (client >= 0) std::thread(answer, client).detach();
    }
  }

  static void answer(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, n);
    }
    if (request.starts_with("GET /delay")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    static constexpr char response[] =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
        "hello, world";
    (void)!write(client, response, sizeof response - 1);
    shutdown(client, SHUT_WR);
    while (read(client, buffer, sizeof buffer) > 0) {
    }
    close(client);
  }

  int listener_;
  int port_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Starts `count` calls at once and waits until all have settled.
double calls_at_once(const std::string& url, int count, int& failures) {
  std::mutex mutex;
  std::condition_variable settled;
  int left = count;
  failures = 0;
  auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    tovrello::http_get(url, std::nullopt, [&](tovrello::Outcome outcome) {
      std::lock_guard lock(mutex);
      if (!outcome.ok) ++failures;
      if (--left == 0) settled.notify_one();
    });
  std::unique_lock lock(mutex);
  settled.wait(lock, [&] { return left == 0; });
  return seconds_since(start);
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The floor for many calls at once: libcurl's multi interface alone.
double bare_multi(const std::string& url, int count) {
  auto start = Clock::now();
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> handles;
  for (int i = 0; i < count; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_multi_add_handle(multi, easy);
    handles.push_back(easy);
  }
  for (int running = 1;;) {
    curl_multi_perform(multi, &running);
    if (running == 0) break;
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  double elapsed = seconds_since(start);
  for (CURL* easy : handles) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);
  return elapsed;
}

void concurrency(const BenchServer& server) {
  std::string url = server.url("/delay");
  int failures = 0;
  std::vector<double> singles;
  for (int i = 0; i < 3; ++i) singles.push_back(calls_at_once(url, 1, failures));
  std::sort(singles.begin(), singles.end());
  double many = calls_at_once(url, 200, failures);
  double floor = bare_multi(url, 200);
  std::fprintf(report,
               "concurrency: one call %.0f ms, 200 at once %.0f ms, ratio %.2f (target <= 1.5), %d failed; "
               "bare libcurl multi, 200 at once: %.0f ms\n",
               singles[1] * 1000, many * 1000, many / singles[1], failures, floor * 1000);
}

double bare_libcurl(const std::string& url, int count) {
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
  }
  return seconds_since(start);
}

double sequential_http_get(const std::string& url, int count) {
  int failures = 0;
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) calls_at_once(url, 1, failures);
  return seconds_since(start);
}

void per_call_overhead(const BenchServer& server) {
  std::string url = server.url("/small");
  constexpr int calls = 1000;
  sequential_http_get(url, 50);  // warm up both sides
  bare_libcurl(url, 50);
  double ours = 0, bare = 0;
  for (int round = 0; round < 2; ++round) {  // interleaved, so drift hits both
    bare += bare_libcurl(url, calls / 2);
    ours += sequential_http_get(url, calls / 2);
  }
  std::fprintf(report, "per call: http_get %.3f ms, bare libcurl %.3f ms, ratio %.2f (target <= 1.3)\n",
               ours / calls * 1000, bare / calls * 1000, ours / bare);
}

// About `size` bytes of text in `encoding`, made from a UTF-8 sample.
std::string encoded_text(const char* utf8_sample, const char* encoding, std::size_t size) {
  std::string utf8;
  while (utf8.size() < size) utf8 += utf8_sample;
  std::string out(utf8.size() * 2, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t length = ucnv_convert(encoding, "UTF-8", out.data(), out.size(), utf8.data(), utf8.size(), &err);
  out.resize(length);
  return out.substr(0, size);
}

double raw_icu(const std::string& bytes, const char* encoding, std::string& out) {
  auto start = Clock::now();
  UErrorCode err = U_ZERO_ERROR;
  UConverter* from = ucnv_open(encoding, &err);
  UConverter* to = ucnv_open("UTF-8", &err);
  out.resize(bytes.size() * 3);
  char* target = out.data();
  const char* source = bytes.data();
  ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), nullptr,
                 nullptr, nullptr, nullptr, true, true, &err);
  out.resize(target - out.data());
  ucnv_close(from);
  ucnv_close(to);
  return seconds_since(start);
}

void decoding(const char* name, const char* icu_name, const char* sample) {
  std::string bytes = encoded_text(sample, icu_name, 10'000'000);
  std::string content_type = std::string("text/html; charset=") + name;
  double ours = 1e9, icu = 1e9;
  std::string ours_text, icu_text;
  for (int round = 0; round < 5; ++round) {  // best of five, interleaved
    icu = std::min(icu, raw_icu(bytes, icu_name, icu_text));
    auto start = Clock::now();
    ours_text = tovrello::net::decode_body(bytes, content_type);
    ours = std::min(ours, seconds_since(start));
  }
  std::fprintf(report, "decoding 10 MB %s: ours %.1f ms, raw ICU %.1f ms, ratio %.2f (target <= 1.2)%s\n", name,
               ours * 1000, icu * 1000, ours / icu, ours_text == icu_text ? "" : ", texts differ");
}

}  // namespace

int main() {
  // http_get's own "url: " lines would drown the figures.
  report = fdopen(dup(STDOUT_FILENO), "w");
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  curl_global_init(CURL_GLOBAL_DEFAULT);

  BenchServer server;
  concurrency(server);
  per_call_overhead(server);
  decoding("Shift_JIS", "windows-31j", "日本語のテキスト、カタカナとひらがな。ASCII text too. ");
  decoding("windows-1251", "windows-1251", "Привет, мир! Обычный русский текст, and some ASCII. ");
  std::fflush(report);
}
