#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The HTTP engine as a module of its own (tovrello_net_module), which the
// program loads on its first fetch: libcurl with its TLS, SSH, LDAP and
// Kerberos libraries held 5 MB of the idle program's memory. Nothing here
// names libcurl, so that the program itself does not link it.
namespace tovrello::net {

inline constexpr char request_failed[] = "请求失败: ";
inline constexpr char read_failed[] = "读取响应失败: ";

struct FetchResult {
  std::string failure;  // empty on success, else begins with one of the two prefixes
  std::string text;     // the decoded body on success
};

// What the module exports, as engine_module_symbol: the shared engine's calls.
struct EngineModule {
  // GET `url` with `user_agent` and the proxies of the environment; settles
  // `done` exactly once (HttpEngine::fetch).
  void (*fetch)(const std::string& url, const std::string& user_agent, std::function<void(FetchResult)> done);
  // Bytes held by calls in flight; zero once all have settled.
  std::size_t (*memory_held)();
};

inline constexpr char engine_module_symbol[] = "tovrello_net_engine";

}  // namespace tovrello::net
