/*
 * Gives the journal tests temporary folders, forked child processes and blocking calls on top of
 * the store's callbacks. A child sends text lines through a pipe; the parent reads them until the
 * pipe closes and then collects the exit status. The blocking calls wait on a promise that the
 * store's callback fulfils, so that callback must run exactly once. Failures in setting up,
 * opening or reading are thrown as std::runtime_error.
 */
#include "scratch.hpp"

#include <csignal>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace journal_test {

using namespace tovrello::journal;

ScratchFolder::ScratchFolder() {
  auto pattern = (std::filesystem::temp_directory_path() / "tovrello-journal-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A test may have taken away the write permission, without which the entries could not be
  // removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

Child::Child(std::function<void(int)> body) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(fds[0]);
    body(fds[1]);
    // Skips the exit handlers and static destructors copied from the parent.
    _exit(0);
  }
  // With this end still open in the parent, read_line would never see the end of the pipe.
  close(fds[1]);
  from_child_ = fds[0];
}

Child::~Child() {
  if (pid_ > 0) {
    kill();
    wait();
  }
  if (from_child_ >= 0) close(from_child_);
}

std::string Child::read_line() {
  for (;;) {
    // One read may bring several lines or part of one: after "ok\nfai" this returns "ok" and keeps
    // "fai" for the next call.
    auto end = buffer_.find('\n');
    if (end != std::string::npos) {
      auto line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    char chunk[4096];
    auto got = read(from_child_, chunk, sizeof chunk);
    if (got <= 0) return {};
    buffer_.append(chunk, static_cast<std::size_t>(got));
  }
}

void Child::kill() {
  // The check matters: kill with -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int Child::wait() {
  int status = 0;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  pid_ = -1;
  // A child ended by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void write_line(int fd, const std::string& line) {
  auto text = line + "\n";
  [[maybe_unused]] auto written = write(fd, text.data(), text.size());
}

std::vector<std::string> lines_as_unprivileged_user(std::function<void(int)> body) {
  Child child([&](int to_parent) {
    constexpr uid_t nobody = 65534;
    // The group goes first, as the user nobody may no longer change it.
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) {
      write_line(to_parent, "cannot drop root rights");
      return;
    }
    body(to_parent);
  });
  std::vector<std::string> lines;
  // An empty line looks like the end of the pipe, so `body` must not write one.
  for (auto line = child.read_line(); !line.empty(); line = child.read_line()) lines.push_back(line);
  EXPECT_EQ(child.wait(), 0);
  return lines;
}

Store& open_store(std::unique_ptr<Store>& holder, const std::filesystem::path& file) {
  auto opened = Store::open(file);
  if (auto* error = std::get_if<OpenError>(&opened)) throw std::runtime_error("cannot open: " + error->text);
  holder = std::move(std::get<std::unique_ptr<Store>>(opened));
  return *holder;
}

std::string committed(const std::function<void(Committed)>& start) {
  std::promise<std::string> result;
  start([&](std::optional<std::string> error) { result.set_value(error.value_or("")); });
  return result.get_future().get();
}

Snapshot read_back(Store& store) {
  std::promise<std::variant<Snapshot, std::string>> result;
  store.read([&](std::variant<Snapshot, std::string> snapshot) { result.set_value(std::move(snapshot)); });
  auto snapshot = result.get_future().get();
  if (auto* error = std::get_if<std::string>(&snapshot)) throw std::runtime_error("cannot read: " + *error);
  return std::get<Snapshot>(std::move(snapshot));
}

Snapshot read_file(const std::filesystem::path& file) {
  std::unique_ptr<Store> store;
  return read_back(open_store(store, file));
}

}  // namespace journal_test
