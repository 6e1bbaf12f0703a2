#pragma once

// Helpers for the store tests: a scratch folder, and child processes for
// what one process cannot show about itself (a second instance holding the
// file, a kill in the middle of a burst, a user without write rights, a full
// disk).
#include "store/table_store.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace store_test {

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

tovrello::store::TableStore& open_store(std::unique_ptr<tovrello::store::TableStore>& holder,
                                        const std::filesystem::path& file);

// Waits for a change to be committed; its error text, or empty.
std::string committed(const std::function<void(tovrello::store::Committed)>& start);

// A row with this id key and name, the other fields absent.
tovrello::store::NewRow row(const std::string& key, const std::string& name = "");

// Appends and waits for the outcome; throws the failure.
tovrello::store::Appended append(tovrello::store::TableStore& store, tovrello::store::NewRow row);

// Everything the store holds: its rows as table_rows gives them, and the
// relays not handled.
struct Snapshot {
  std::int64_t count;
  nlohmann::json rows;
  std::vector<tovrello::store::PendingRelay> relays;
};
Snapshot read_back(tovrello::store::TableStore& store);

// Reopens `file` in this process and reads it back.
Snapshot read_file(const std::filesystem::path& file);

}  // namespace store_test
