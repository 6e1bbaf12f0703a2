// http_get benchmarks, each a ratio against a baseline measured in the same run:
//   1. 200 calls at once to a server answering each after 200 ms, against one call;
//   2. 1,000 sequential calls for a small body, against a bare libcurl loop
//      with a fresh easy handle per request;
//   3. decoding 10 MB of Shift_JIS, EUC-JP, Big5 and windows-1251, against
//      ICU's own conversion of the same bytes to UTF-8;
//   4. a call answered after 200 ms while four 64 MiB bodies decode, against
//      the same call alone;
//   5. peak resident memory with 16 bodies of 64 MiB at once, against the
//      memory budget.
// The "url: " lines of http_get go to /dev/null; figures go to the real stdout.
#include "commands/http_get.hpp"
#include "net/http_engine.hpp"
#include "net/limits.hpp"
#include "net/text_decoding.hpp"

#include <curl/curl.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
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
// waiting answers cost it nothing: "/delay" answers after 200 ms, "/big"
// with 64 MiB of 0xFF as UTF-8 (each byte a U+FFFD, the largest text),
// anything else at once. Each answer closes its connection.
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
    if (request.starts_with("GET /big")) {
      send_big(client);
    } else {
      static constexpr char response[] =
          "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
          "hello, world";
      (void)!write(client, response, sizeof response - 1);
    }
    shutdown(client, SHUT_WR);
    while (read(client, buffer, sizeof buffer) > 0) {
    }
    close(client);
  }

  static void send_big(int client) {
    static const std::string body(tovrello::net::max_body_bytes, '\xFF');
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    (void)!write(client, head.data(), head.size());
    for (std::size_t sent = 0; sent < body.size();) {
      ssize_t n = write(client, body.data() + sent, body.size() - sent);
      if (n <= 0) return;
      sent += n;
    }
  }

  int listener_;
  int port_;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// Calls started now and settled later; each text is dropped once its size is noted.
class Batch {
 public:
  void start(const std::string& url) {
    {
      std::lock_guard lock(mutex_);
      ++left_;
    }
    tovrello::http_get(url, std::nullopt, [this](tovrello::Outcome outcome) {
      std::lock_guard lock(mutex_);
      if (!outcome.ok) ++failures_;
      if (--left_ == 0) settled_.notify_all();
    });
  }
  int wait() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return left_ == 0; });
    return failures_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable settled_;
  int left_ = 0;
  int failures_ = 0;
};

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
  ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(), nullptr, nullptr,
                 nullptr, nullptr, true, true, &err);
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
    ours_text = tovrello::net::decode(bytes, tovrello::net::Encoding::of_content_type(content_type));
    ours = std::min(ours, seconds_since(start));
  }
  std::fprintf(report, "decoding 10 MB %s: ours %.1f ms, raw ICU %.1f ms, ratio %.2f (target <= 1.0)%s\n", name,
               ours * 1000, icu * 1000, ours / icu, ours_text == icu_text ? "" : ", texts differ");
}

void wait_for_memory_held(std::size_t bytes) {
  while (tovrello::net::HttpEngine::shared().memory_held() < bytes)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The small call is started once the four bodies are in (the engine holds
// them), so its answer arrives while they decode.
void latency_under_decoding(const BenchServer& server) {
  std::string small = server.url("/delay");
  int failures = 0;
  std::vector<double> alone, loaded;
  for (int round = 0; round < 3; ++round) {
    alone.push_back(calls_at_once(small, 1, failures));
    Batch big;
    for (int i = 0; i < 4; ++i) big.start(server.url("/big"));
    wait_for_memory_held(4 * tovrello::net::max_body_bytes);
    loaded.push_back(calls_at_once(small, 1, failures));
    failures += big.wait();
  }
  std::sort(alone.begin(), alone.end());
  std::sort(loaded.begin(), loaded.end());
  std::fprintf(report,
               "latency: a call answered after 200 ms, alone %.0f ms, while four 64 MiB bodies decode %.0f ms, "
               "ratio %.2f (target <= 1.5), %d failed\n",
               alone[1] * 1000, loaded[1] * 1000, loaded[1] / alone[1], failures);
}

std::size_t resident_bytes() {
  std::FILE* status = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (std::fscanf(status, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(status);
  return static_cast<std::size_t>(resident) * sysconf(_SC_PAGESIZE);
}

void peak_memory(const BenchServer& server) {
  std::size_t before = resident_bytes();
  std::atomic<std::size_t> peak = before;
  std::atomic<bool> done = false;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max<std::size_t>(peak, resident_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  auto start = Clock::now();
  Batch batch;
  for (int i = 0; i < 16; ++i) batch.start(server.url("/big"));
  int failures = batch.wait();
  double elapsed = seconds_since(start);
  done = true;
  sampler.join();
  std::fprintf(report,
               "memory: 16 bodies of 64 MiB at once (texts of 192 MiB each) in %.1f s, %d failed; resident "
               "before %zu MiB, peak %zu MiB, peak growth %zu MiB against a budget of %zu MiB\n",
               elapsed, failures, before >> 20, peak.load() >> 20, (peak.load() - before) >> 20,
               tovrello::net::memory_budget >> 20);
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
  decoding("EUC-JP", "EUC-JP", "日本語のテキスト、カタカナとひらがな。ASCII text too. ");
  decoding("Big5", "Big5", "臺灣的中文網頁，繁體字與標點符號。ASCII text too. ");
  decoding("windows-1251", "windows-1251", "Привет, мир! Обычный русский текст, and some ASCII. ");
  std::fflush(report);
  latency_under_decoding(server);
  std::fflush(report);
  peak_memory(server);
  std::fflush(report);
}
