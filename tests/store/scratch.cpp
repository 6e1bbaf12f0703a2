/*
 * Gives the store tests temporary folders, forked child processes and blocking forms of the
 * store's callback calls. A child reports to its parent in lines of text over a pipe, which the
 * parent buffers and hands out one at a time. The blocking helpers pass the store a callback that
 * fills a promise on their own stack and return only once it is filled, so the store must run each
 * callback exactly once. Failures to open, append or read back become exceptions, while committed
 * returns the error as text.
 */
#include "scratch.hpp"

#include <csignal>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace store_test {

using namespace tovrello::store;

ScratchFolder::ScratchFolder() {
  // mkdtemp writes the final name into the string it is given, so the pattern must be a modifiable
  // copy.
  auto pattern = (std::filesystem::temp_directory_path() / "tovrello-store-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // A test may have taken away the owner's write right, and without it the files inside could not
  // be removed.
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
    // _exit skips the exit handlers and static destructors copied from the parent, and the child
    // never returns into the test runner.
    _exit(0);
  }
  // While the parent held a write end itself, read_line would never see the end of the pipe.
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

// One read may bring several lines or part of one: after "a\nb" this returns "a" and keeps "b"
// until its newline comes. An unfinished last line is dropped.
std::string Child::read_line() {
  for (;;) {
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
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

int Child::wait() {
  int status = 0;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  // Keeps the destructor and later calls from signalling or reaping a pid the system may have
  // given to another process.
  pid_ = -1;
  // A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void write_line(int fd, const std::string& line) {
  // Line and newline go out in one write, so short lines from several threads do not mix in the
  // pipe.
  auto text = line + "\n";
  [[maybe_unused]] auto written = write(fd, text.data(), text.size());
}

std::vector<std::string> lines_as_unprivileged_user(std::function<void(int)> body) {
  Child child([&](int to_parent) {
    constexpr uid_t nobody = 65534;
    // The group has to change first, since after setuid the process no longer has the right to
    // change it.
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) {
      write_line(to_parent, "cannot drop root rights");
      return;
    }
    body(to_parent);
  });
  std::vector<std::string> lines;
  for (auto line = child.read_line(); !line.empty(); line = child.read_line()) lines.push_back(line);
  EXPECT_EQ(child.wait(), 0);
  return lines;
}

TableStore& open_store(std::unique_ptr<TableStore>& holder, const std::filesystem::path& file) {
  auto opened = TableStore::open(file);
  if (auto* error = std::get_if<OpenError>(&opened)) throw std::runtime_error("cannot open: " + error->text);
  holder = std::move(std::get<std::unique_ptr<TableStore>>(opened));
  return *holder;
}

std::string committed(const std::function<void(Committed)>& start) {
  std::promise<std::string> result;
  start([&](std::optional<std::string> error) { result.set_value(error.value_or("")); });
  return result.get_future().get();
}

NewRow row(const std::string& key, const std::string& name) {
  NewRow row{.id_key = key};
  // Values follow the order of row_fields, one for each field, with null for those not given.
  for (std::string_view field : row_fields) row.values.push_back(field == "name" ? nlohmann::json(name) : nullptr);
  return row;
}

Appended append(TableStore& store, NewRow row) {
  std::promise<std::variant<Appended, Failure>> result;
  store.append(std::move(row), [&](std::variant<Appended, Failure> outcome) { result.set_value(std::move(outcome)); });
  auto outcome = result.get_future().get();
  if (auto* failure = std::get_if<Failure>(&outcome)) throw std::runtime_error("cannot append: " + failure->text);
  return std::get<Appended>(outcome);
}

Snapshot read_back(TableStore& store) {
  std::promise<std::variant<TableStore::Contents, Failure>> contents;
  store.contents([&](auto read) { contents.set_value(std::move(read)); });
  std::promise<std::variant<std::string, Failure>> rows;
  store.rows(1, INT32_MAX, [&](auto read) { rows.set_value(std::move(read)); });
  auto read_contents = contents.get_future().get();
  // Both answers are awaited before either is checked; throwing earlier would destroy a promise
  // that a callback still has to fill.
  auto read_rows = rows.get_future().get();
  if (std::holds_alternative<Failure>(read_contents) || std::holds_alternative<Failure>(read_rows))
    throw std::runtime_error("cannot read the store");
  auto& [count, relays] = std::get<TableStore::Contents>(read_contents);
  return {count, nlohmann::json::parse(std::get<std::string>(read_rows)), std::move(relays)};
}

Snapshot read_file(const std::filesystem::path& file) {
  std::unique_ptr<TableStore> store;
  return read_back(open_store(store, file));
}

}  // namespace store_test
