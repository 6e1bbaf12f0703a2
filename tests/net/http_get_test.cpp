#include "commands/http_get.hpp"
#include "loopback.hpp"
#include "net/http_engine.hpp"
#include "net/limits.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

namespace tovrello::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char request_failed[] = "请求失败: ";
constexpr char read_failed[] = "读取响应失败: ";

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

class HttpGet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The machine's own settings must not send loopback requests elsewhere.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"})
      unsetenv(name);
    certificate = new Certificate();
    servers = new LoopbackServers(certificate);
  }
  static void TearDownTestSuite() {
    delete servers;
    delete certificate;
  }

  static std::string body(const Outcome& outcome) {
    EXPECT_TRUE(outcome.ok) << outcome.error;
    return outcome.ok ? outcome.value.get<std::string>() : std::string();
  }

  // The request headers as the server saw them (the last value of each name).
  static std::map<std::string, std::string> headers_seen(const std::string& url,
                                                         const std::optional<std::string>& user_agent = std::nullopt) {
    std::map<std::string, std::string> headers;
    for (auto& pair : nlohmann::json::parse(body(fetch(url, user_agent)))) headers[pair[0]] = pair[1];
    return headers;
  }

  static int requests_seen(const std::string& path) {
    return std::stoi(body(fetch(servers->http("/seen?path=" + path))));
  }

  static inline Certificate* certificate = nullptr;
  static inline LoopbackServers* servers = nullptr;
};

TEST_F(HttpGet, NineRedirectsAreFollowedAndTheTenthFails) {
  EXPECT_EQ(body(fetch(servers->http("/redirect/9"))), "done");

  Outcome ten = fetch(servers->http("/redirect/10"));
  ASSERT_FALSE(ten.ok);
  EXPECT_THAT(ten.error, StartsWith(request_failed));
  EXPECT_THAT(ten.error, HasSubstr("too many redirects"));
  EXPECT_THAT(ten.error, HasSubstr(servers->http("/redirect/1")));
}

TEST_F(HttpGet, SendsAcceptAndTheChosenUserAgentOnly) {
  struct Case {
    std::optional<std::string> user_agent;
    std::string sent;
  };
  for (const Case& c :
       {Case{std::nullopt, net::builtin_user_agent}, Case{"", ""}, Case{"Agent/1.0\t(x)", "Agent/1.0\t(x)"}}) {
    auto headers = headers_seen(servers->http("/headers"), c.user_agent);
    ASSERT_TRUE(headers.contains("User-Agent"));
    EXPECT_EQ(headers["User-Agent"], c.sent);
    EXPECT_EQ(headers["Accept"], "*/*");
    EXPECT_FALSE(headers.contains("Accept-Encoding"));
    EXPECT_FALSE(headers.contains("Cookie"));
    EXPECT_FALSE(headers.contains("Referer"));
    EXPECT_FALSE(headers.contains("Accept-Language"));
  }
  EXPECT_EQ(std::string(net::builtin_user_agent).size(), 125u);
}

TEST_F(HttpGet, AUserAgentWithALineBreakFailsBeforeSending) {
  for (const char* agent : {"Agent\r\nX-Injected: 1", "Agent\n", "Agent\x01"}) {
    Outcome outcome = fetch(servers->http("/never-sent"), std::string(agent));
    ASSERT_FALSE(outcome.ok);
    EXPECT_THAT(outcome.error, StartsWith(request_failed));
  }
  EXPECT_EQ(requests_seen("/never-sent"), 0);
}

TEST_F(HttpGet, RefererCarriesThePreviousAddressWithoutCredentialsOrFragment) {
  std::string first =
      "http://user:secret@127.0.0.1:" + std::to_string(servers->http_port()) + "/redirect-to?url=/headers#part";
  auto headers = headers_seen(first);
  EXPECT_EQ(headers["Referer"], servers->http("/redirect-to?url=/headers"));
}

TEST_F(HttpGet, NoRefererFromHttpsToHttp) {
  ScopedEnv roots("SSL_CERT_FILE", certificate->cert.string());
  auto to_http = headers_seen(servers->https("/redirect-to?url=" + servers->http("/headers")));
  EXPECT_FALSE(to_http.contains("Referer"));

  auto to_https = headers_seen(servers->https("/redirect-to?url=/headers"));
  EXPECT_EQ(to_https["Referer"], servers->https("/redirect-to?url=/headers"));
}

TEST_F(HttpGet, AnUntrustedCertificateFails) {
  Outcome outcome = fetch(servers->https("/small"));
  ASSERT_FALSE(outcome.ok);
  EXPECT_THAT(outcome.error, StartsWith(request_failed));
  EXPECT_THAT(outcome.error, HasSubstr(servers->https("/small")));
}

TEST_F(HttpGet, AnErrorStatusDeliversItsBody) {
  EXPECT_EQ(body(fetch(servers->http("/not-found"))), "<html><body>not here</body></html>");
}

TEST_F(HttpGet, BodiesAreDecodedByTheirContentTypeOnly) {
  const std::string sjis_hex = "93fa967b8cea";                                          // 日本語
  const std::string meta_hex = "3c6d65746120636861727365743d2273686966745f6a6973223e";  // <meta charset="shift_jis">
  struct Case {
    const char* what;
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {"Shift_JIS by header", "/bytes?hex=" + sjis_hex + "&type=text/html;%20charset=Shift_JIS", "日本語"},
      {"a meta declaration is not read", "/bytes?hex=" + meta_hex + sjis_hex + "&type=text/html",
       "<meta charset=\"shift_jis\">\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD{\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"FF FE overrides the header", "/bytes?hex=fffee5652c67&type=text/html;%20charset=Shift_JIS", "日本"},
      {"an unknown label gives UTF-8", "/bytes?hex=c3a9&type=text/html;%20charset=x-no-such", "é"},
      {"no Content-Type gives UTF-8", "/bytes?hex=c3a9", "é"},
      {"empty body", "/bytes?hex=&type=text/html", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(body(fetch(servers->http(c.path))), c.text) << c.what;
}

TEST_F(HttpGet, AddressesAreReadAsABrowserReadsThem) {
  // Surrounding white space goes; spaces and non-ASCII after the host are
  // percent-encoded instead of sent raw.
  EXPECT_EQ(body(fetch(" \t" + servers->http("/bytes?hex=c3a9&type=text/html; charset=utf-8&x=\xC3\xA9") + "\n")), "é");
}

TEST_F(HttpGet, ABodyCutOffFailsWhileReading) {
  Outcome outcome = fetch(servers->http("/cut"));
  ASSERT_FALSE(outcome.ok);
  EXPECT_THAT(outcome.error, StartsWith(read_failed));
  EXPECT_THAT(outcome.error, HasSubstr(servers->http("/cut")));
}

TEST_F(HttpGet, ABodyOverTheLimitFailsWhileReading) {
  Outcome outcome = fetch(servers->http("/big?mib=" + std::to_string((net::max_body_bytes >> 20) + 1)));
  ASSERT_FALSE(outcome.ok);
  EXPECT_THAT(outcome.error, StartsWith(read_failed));
  EXPECT_THAT(outcome.error, HasSubstr("larger than"));
}

TEST_F(HttpGet, OnlyAbsoluteHttpAddressesAreFetchedAndEveryCallIsLogged) {
  std::string port = std::to_string(servers->http_port());
  for (const std::string& url :
       std::vector<std::string>{"example.com", "127.0.0.1:" + port + "/no-scheme", "ftp://127.0.0.1:" + port + "/ftp",
                                "file:///etc/hostname", ""}) {
    ::testing::internal::CaptureStdout();
    Outcome outcome = fetch(url);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "url: " + url + "\n");
    ASSERT_FALSE(outcome.ok) << url;
    EXPECT_THAT(outcome.error, StartsWith(request_failed)) << url;
  }
  EXPECT_EQ(requests_seen("/no-scheme"), 0);
  EXPECT_EQ(requests_seen("/ftp"), 0);
}

TEST_F(HttpGet, TwoCallsAtOnceUseTwoConnections) {
  // The server holds both answers until both requests are in, then counts
  // the client connections they came on.
  Outcome first, second;
  std::thread other([&] { second = fetch(servers->http("/pair?key=two-calls")); });
  first = fetch(servers->http("/pair?key=two-calls"));
  other.join();
  EXPECT_EQ(body(first), "connections=2");
  EXPECT_EQ(body(second), "connections=2");
}

TEST_F(HttpGet, ManyCallsAtOnceAllSettle) {
  constexpr int calls = 500;
  std::vector<std::thread> threads;
  std::atomic<int> ok = 0;
  for (int i = 0; i < calls; ++i) threads.emplace_back([&] { ok += fetch(servers->http("/delay?ms=300")).ok ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, calls);
}

TEST_F(HttpGet, TheEnvironmentsProxyIsUsedInEitherCase) {
  std::string proxy = "http://127.0.0.1:" + std::to_string(servers->http_port());
  for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY"}) {
    ScopedEnv env(name, proxy);
    EXPECT_EQ(body(fetch("http://site.example/page")), "proxied GET http://site.example/page HTTP/1.1") << name;
  }
  ScopedEnv env("HTTP_PROXY", proxy);
  ScopedEnv bypass("NO_PROXY", "127.0.0.1");
  EXPECT_EQ(body(fetch(servers->http("/small"))), "hello, world");
}

TEST_F(HttpGet, AHeaderBlockCutOffFailsTheRequest) {
  for (const char* at : {"status", "header", "mid-line", "mid-status"}) {
    Outcome outcome = fetch(servers->http(std::string("/head-cut?at=") + at));
    ASSERT_FALSE(outcome.ok) << at;
    EXPECT_THAT(outcome.error, StartsWith(request_failed)) << at;
  }
}

TEST_F(HttpGet, NoFailureTextHoldsAUserNameOrPassword) {
  std::string here = "127.0.0.1:" + std::to_string(servers->http_port());
  const std::string urls[] = {
      "http://user:secret@[::1/x",        // does not parse
      "http://user:se/cret@[::1/x",       // a "/" inside the password
      "user:secret@" + here + "/",        // no scheme
      "ftp://user:secret@" + here + "/",  // another scheme
      "http://user:secret@127.0.0.1:1/",  // nobody listens
      "http://user:secret@" + here + "/head-cut?at=status",
      "http://user:secret@" + here + "/cut",  // fails while reading
      servers->http("/redirect-with-password?to=unparsable"),
      servers->http("/redirect-with-password?to=refused"),
  };
  for (const std::string& url : urls) {
    Outcome outcome = fetch(url);
    ASSERT_FALSE(outcome.ok) << url;
    EXPECT_THAT(outcome.error, Not(HasSubstr("secret"))) << url;
    EXPECT_THAT(outcome.error, Not(HasSubstr("cret"))) << url;
    EXPECT_THAT(outcome.error, Not(HasSubstr("user"))) << url;
  }
}

// The engine gives a call's bytes back just after its callback returns.
bool gives_all_memory_back(const std::function<std::size_t()>& memory_held) {
  for (int i = 0; i < 3000 && memory_held() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return memory_held() == 0;
}

// Bodies of 64 MiB, and as much again as text: four times the memory budget
// together. Every call gets through.
TEST_F(HttpGet, SixteenLargeBodiesAtOnceAllSettle) {
  constexpr int calls = 16;
  std::string url = servers->http("/fill?byte=78&kib=" + std::to_string(net::max_body_bytes >> 10));
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < calls; ++i) {
    auto promise = std::make_shared<std::promise<std::string>>();
    answers.push_back(promise->get_future());
    // Only the size and the ends are kept: the texts together are 1 GiB.
    http_get(url, std::nullopt, [promise](Outcome outcome) {
      if (!outcome.ok) return promise->set_value(outcome.error);
      const auto& text = outcome.value.get_ref<const std::string&>();
      promise->set_value(std::to_string(text.size()) + " " + text.substr(0, 3) + text.substr(text.size() - 3));
    });
  }
  std::string expected = std::to_string(net::max_body_bytes) + " xxxxxx";
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::minutes(3)), std::future_status::ready);
    EXPECT_EQ(answer.get(), expected);
  }
  EXPECT_TRUE(gives_all_memory_back([] { return net::HttpEngine::shared().memory_held(); }));
}

// A call on an engine of its own, with a stand-in for the desktop's proxy
// lookup.
std::future<net::FetchResult> start(net::HttpEngine& engine, const std::string& url) {
  auto promise = std::make_shared<std::promise<net::FetchResult>>();
  auto future = promise->get_future();
  engine.fetch({url, "test"}, [promise](net::FetchResult result) { promise->set_value(std::move(result)); });
  return future;
}

bool settles(std::future<net::FetchResult>& call) {
  return call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// The desktop lookup for one address hangs until the test lets it answer;
// a small call meanwhile goes through, and so does the waiting call after.
TEST_F(HttpGet, ASmallCallGoesThroughWhileARedirectsProxyLookupHangs) {
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  net::HttpEngine engine([answered](const std::string& url) {
    if (url.find("/slow-hop") != std::string::npos) answered.wait();
    return std::string();
  });
  auto redirected = start(engine, servers->http("/redirect-to?url=/slow-hop"));
  auto small = start(engine, servers->http("/small"));
  ASSERT_TRUE(settles(small));
  EXPECT_EQ(small.get().text, "hello, world");
  EXPECT_NE(redirected.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  answer.set_value();
  ASSERT_TRUE(settles(redirected));
  EXPECT_EQ(redirected.get().text, "no such route");
}

// A budget with 100 KiB beyond what the oldest call is kept and a 1 MiB
// body: the oldest call holds still (its server waits), the large body
// arrives and its decoding stops short of room after one piece. A small call
// still goes through; once the oldest ends, everything does.
TEST_F(HttpGet, ASmallCallGoesThroughWhileALargeBodyWaitsToDecode) {
  net::HttpEngine engine([](const std::string&) { return std::string(); },
                         net::max_call_bytes + (1 << 20) + (100 << 10));
  auto oldest = start(engine, servers->http("/hold?key=decode-wait&kib=256"));
  auto large = start(engine, servers->http("/fill?byte=ff&kib=1024&type=text/plain;%20charset=utf-8"));
  // Poll until the large body is in and its decoding has begun.
  for (int i = 0; i < 3000 && engine.memory_held() <= (256 << 10) + (1 << 20); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(engine.memory_held(), (256u << 10) + (1u << 20));

  auto small = start(engine, servers->http("/small"));
  ASSERT_TRUE(settles(small));
  EXPECT_EQ(small.get().text, "hello, world");
  EXPECT_NE(large.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  fetch(servers->http("/release?key=decode-wait"));
  ASSERT_TRUE(settles(oldest));
  EXPECT_EQ(oldest.get().text.size(), (256u << 10) + 1);
  ASSERT_TRUE(settles(large));
  EXPECT_EQ(large.get().text.size(), 3u << 20);
  EXPECT_TRUE(gives_all_memory_back([&engine] { return engine.memory_held(); }));
}

}  // namespace
}  // namespace tovrello::testing
