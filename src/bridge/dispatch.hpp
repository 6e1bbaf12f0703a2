#pragma once

#include "bridge/permission.hpp"
#include "bridge/reply.hpp"
#include "bridge/shell.hpp"
#include "bridge/task_pool.hpp"

#include <atomic>
#include <string_view>

namespace tovrello {

class ArgumentReader;

// The host's command handler: decodes a page's message, applies the command
// table, the argument rules and the permission rule, and starts the command.
// Runs on the GUI thread and only dispatches; the program's own commands run
// as tasks on the pool.
class Bridge {
 public:
  Bridge(Shell& shell, TaskPool& pool) : shell_(shell), pool_(pool) {}

  // `expected_token`: the token the window's bridge was injected with; a
  // message without it comes from a frame and never has the main page's rights.
  void handle(std::string_view label, bool app_origin, std::string_view expected_token, std::string_view text,
              Reply reply);

 private:
  struct Command {
    std::string_view name;
    void (Bridge::*run)(ArgumentReader&, Reply);
  };
  static const Command* find_command(std::string_view name);

  void http_get(ArgumentReader& args, Reply reply);
  void create_window_with_js(ArgumentReader& args, Reply reply);
  void call_main_window_js(ArgumentReader& args, Reply reply);
  void get_app_version(ArgumentReader& args, Reply reply);
  void open_in_browser(ArgumentReader& args, Reply reply);
  void exit_app(ArgumentReader& args, Reply reply);

  Shell& shell_;
  TaskPool& pool_;
  std::atomic<long> next_listener_id_{1};
};

}  // namespace tovrello
