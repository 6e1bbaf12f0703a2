#pragma once

// Helpers for the journal tests: a scratch folder, and child processes for
// what one process cannot show about itself (a second instance holding the
// file, a kill in the middle of a burst, a user without write rights, a full
// disk).
#include "journal/store.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace journal_test {

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A child process running `body` with a pipe to the parent; the child ends
// when `body` returns, with status 0.
class Child {
 public:
  explicit Child(std::function<void(int to_parent)> body);
  ~Child();  // kills and reaps the child if it still runs

  // Reads one line the child wrote; empty at the end of the pipe.
  std::string read_line();
  void kill();
  int wait();  // the exit status

 private:
  pid_t pid_ = -1;
  int from_child_ = -1;
  std::string buffer_;
};

void write_line(int fd, const std::string& line);

// Runs `body` in a child process without root's right to ignore file
// permissions (as user nobody when the tests run as root); the child's lines.
std::vector<std::string> lines_as_unprivileged_user(std::function<void(int to_parent)> body);

tovrello::journal::Store& open_store(std::unique_ptr<tovrello::journal::Store>& holder,
                                     const std::filesystem::path& file);

// Waits for a change to be committed; its error text, or empty.
std::string committed(const std::function<void(tovrello::journal::Committed)>& start);

tovrello::journal::Snapshot read_back(tovrello::journal::Store& store);

// Reopens `file` in this process and reads it back.
tovrello::journal::Snapshot read_file(const std::filesystem::path& file);

}  // namespace journal_test
