#pragma once

#include "core/outcome.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace tovrello::testing {

// Runs `program` with `args`, feeding nothing, and returns its standard
// output; fails the test if it does not exit with status 0.
std::string run_program(const std::string& program, const std::vector<std::string>& args);

// A self-signed certificate for 127.0.0.1 and localhost in a fresh
// temporary folder.
struct Certificate {
  std::filesystem::path folder, cert, key;
  Certificate();
  ~Certificate();
};

// loopback_server.py as a child process: an HTTP and an HTTPS server on
// 127.0.0.1 that end with this object.
class LoopbackServers {
 public:
  explicit LoopbackServers(const Certificate* certificate = nullptr);
  ~LoopbackServers();
  LoopbackServers(const LoopbackServers&) = delete;
  LoopbackServers& operator=(const LoopbackServers&) = delete;

  std::string http(const std::string& path) const;
  std::string https(const std::string& path) const;
  int http_port() const { return http_port_; }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int http_port_ = 0;
  int https_port_ = 0;
};

// http_get, waited for (bounded, so a lost settlement fails instead of hanging).
Outcome fetch(const std::string& url, const std::optional<std::string>& user_agent = std::nullopt);

}  // namespace tovrello::testing
