#pragma once

#include "net/proxy.hpp"

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// One GET per call on libcurl's multi interface, driven by a thread of its
// own, with no limit on transfers in flight. Every call is its own client:
// its own easy handle, a fresh connection closed after use, no shared DNS
// cache, TLS sessions or cookies.
namespace tovrello::net {

inline constexpr char request_failed[] = "请求失败: ";
inline constexpr char read_failed[] = "读取响应失败: ";

struct FetchRequest {
  std::string url;
  std::string user_agent;
  ProxyEnvironment proxies = ProxyEnvironment::read();
};

struct FetchResult {
  std::string failure;  // empty on success, else begins with one of the two prefixes
  std::string content_type;
  std::string body;
};

struct Transfer;

class HttpEngine {
 public:
  // The process's engine, started on first use and kept until the process
  // ends, so that no call can outlive it.
  static HttpEngine& shared();

  // Settles `done` exactly once: on the calling thread when the request is
  // refused before sending, else on the engine's thread.
  void fetch(FetchRequest request, std::function<void(FetchResult)> done);

 private:
  HttpEngine();
  void run();
  void start_hop(std::unique_ptr<Transfer> transfer);
  void finish_hop(CURL* easy, CURLcode code);

  CURLM* multi_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;             // guarded by mutex_
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active_;  // engine thread only
  std::thread thread_;
};

}  // namespace tovrello::net
