/*
 * Starts helper programs and loopback web servers for the network tests and turns the callback of
 * http_get into a plain return value. spawn gives a child pipes for its standard input and output,
 * and both run_program and LoopbackServers build on it. run_program ends the input at once and
 * collects all output, while LoopbackServers keeps the input open for as long as the server should
 * live. Certificate uses run_program to make the key pair whose paths LoopbackServers passes on.
 */
#include "loopback.hpp"

#include "commands/http_get.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tovrello::testing {
namespace {

struct Child {
  pid_t pid;
  int stdin_fd;
  int stdout_fd;
};

Child spawn(const std::string& program, const std::vector<std::string>& args) {
  int in[2], out[2];
  // The caller owns both descriptors in the returned Child and must close them, then reap the pid.
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child must not keep its own copy of the write end, or closing stdin_fd in the parent would
  // never give it an end of input.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return {pid, in[1], out[0]};
}

std::string read_all(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

std::string run_program(const std::string& program, const std::vector<std::string>& args) {
  Child child = spawn(program, args);
  close(child.stdin_fd);
  // Reads to the end before waiting: a child blocked on a full pipe would never exit.
  std::string output = read_all(child.stdout_fd);
  close(child.stdout_fd);
  int status = 0;
  waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " failed";
  return output;
}

Certificate::Certificate() {
  char pattern[] = "/tmp/tovrello-net-XXXXXX";
  folder = mkdtemp(pattern);
  cert = folder / "cert.pem";
  key = folder / "key.pem";
  run_program(OPENSSL,
              {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
               "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key.string(), "-out", cert.string()});
}

Certificate::~Certificate() { std::filesystem::remove_all(folder); }

LoopbackServers::LoopbackServers(const Certificate* certificate) {
  std::vector<std::string> args{LOOPBACK_SERVER};
  if (certificate) args.insert(args.end(), {certificate->cert.string(), certificate->key.string()});
  Child child = spawn(PYTHON, args);
  pid_ = child.pid;
  stdin_fd_ = child.stdin_fd;
  // Blocks until the server prints its ports as one line of JSON, so the URLs can be used once the
  // constructor returns.
  auto ports = nlohmann::json::parse(read_line(child.stdout_fd));
  close(child.stdout_fd);
  http_port_ = ports.at("http");
  https_port_ = ports.value("https", 0);
}

LoopbackServers::~LoopbackServers() {
  close(stdin_fd_);  // the server ends when its input closes
  int status = 0;
  // Polls 50 times, 100 ms apart, so the server gets about 5 s to end by itself before SIGKILL.
  for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100000);
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

std::string LoopbackServers::http(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + path;
}

std::string LoopbackServers::https(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(https_port_) + path;
}

Outcome fetch(const std::string& url, const std::optional<std::string>& user_agent) {
  // Shared with the callback, because an answer after the timeout still needs a live promise when
  // fetch has already returned.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  http_get(url, user_agent, [promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return Outcome::failure("test: no answer within 30 s");
  return future.get();
}

}  // namespace tovrello::testing
