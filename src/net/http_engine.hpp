#pragma once

#include "net/limits.hpp"
#include "net/memory_budget.hpp"
#include "net/proxy.hpp"
#include "net/system_proxy.hpp"
#include "pool/thread_pool.hpp"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// One GET per call on libcurl's multi interface, with no limit on transfers
// in flight. Every call is its own client: its own easy handle, a fresh
// connection closed after use, no shared DNS cache, TLS sessions or cookies.
//
// Threads: the engine thread only drives transfers. Asking the desktop for
// a proxy (before the first hop and every redirect) and decoding a body run
// on the workers. Bodies and texts stay within the memory budget: a transfer
// without room pauses, a decoder without room waits.
namespace tovrello::net {

inline constexpr char request_failed[] = "请求失败: ";
inline constexpr char read_failed[] = "读取响应失败: ";

struct FetchResult {
  std::string failure;  // empty on success, else begins with one of the two prefixes
  std::string text;     // the decoded body on success
};

struct FetchRequest {
  std::string url;
  std::string user_agent;
  ProxyEnvironment proxies = ProxyEnvironment::read();
};

struct Call;

class HttpEngine {
 public:
  // The program's engine, started on first use and kept until the process
  // ends, so that no call can outlive it.
  static HttpEngine& shared();

  explicit HttpEngine(DesktopProxy desktop_proxy = system_proxy_for, std::size_t budget = memory_budget);
  // Waits until every call has settled.
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // Settles `done` exactly once: on the calling thread when the request is
  // refused before sending, else on the engine's thread or a worker.
  void fetch(FetchRequest request, std::function<void(FetchResult)> done);

  // Bytes held by calls in flight; zero once all have settled.
  std::size_t memory_held() const { return budget_.held(); }

 private:
  friend struct Call;
  void run();
  void choose_proxy_then_start(std::shared_ptr<Call> call);
  void start_hop(std::shared_ptr<Call> call);
  void finish_hop(CURL* easy, CURLcode code);
  void resume_paused();
  void end_overdue();
  void decode(std::shared_ptr<Call> call);
  void settle(Call& call, FetchResult result);

  const DesktopProxy desktop_proxy_;
  CURLM* multi_;
  MemoryBudget budget_;
  std::atomic<bool> room_ = false;  // bytes came back since the paused transfers last tried

  std::mutex mutex_;
  std::condition_variable all_settled_;
  std::size_t unsettled_ = 0;                    // guarded by mutex_
  bool stopping_ = false;                        // guarded by mutex_
  std::vector<std::shared_ptr<Call>> incoming_;  // guarded by mutex_

  // Engine thread only.
  std::unordered_map<CURL*, std::shared_ptr<Call>> active_;
  std::map<MemoryBudget::Ticket, CURL*> paused_;  // oldest first

  // A thread per waiting task: a slow proxy answer or a large body never
  // holds up a small call behind it.
  ThreadPool workers_{ThreadPool::unlimited};
  std::thread thread_;
};

}  // namespace tovrello::net
