#pragma once

#include "assets/assets.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovrello {

// A window's top-level document, as a page-load handler sees it.
class PageView {
 public:
  virtual ~PageView() = default;
  // Hands `script` to the page as a classic script without waiting for its
  // outcome; `on_failure` hears only when the hand-over itself fails.
  virtual void evaluate(const std::string& script, std::function<void(std::string)> on_failure) = 0;
};

// One top-level window holding one web view. The core owns it from creation
// until the backend reports the window closed. GUI thread only.
class BackendWindow : public PageView {
 public:
  // Puts `script` into every top-level document before the document's own
  // scripts run; called before the first load.
  virtual void add_start_script(const std::string& script) = 0;
  virtual void load(const std::string& url) = 0;
  // Calls a function with the body `body` and one text parameter named
  // `parameter` in the top-level document, without waiting and without
  // building script text from `argument`.
  virtual void call_function(std::string_view body, std::string_view parameter, const std::string& argument) = 0;
  // The origin of the document in the window now, as "scheme://host[:port]".
  virtual std::string document_origin() const = 0;
  // Tells the user `text` in this window, apart from the page, which can
  // neither read nor hide it; the user dismisses it.
  virtual void show_notice(const std::string& text) = 0;
  // Closes the window as the program would; the backend then reports it closed.
  virtual void close() = 0;
};

// Settles one page message; exactly one of the two is called, on the GUI thread.
class MessageAnswer {
 public:
  virtual ~MessageAnswer() = default;
  virtual void value(const std::string& json_text) = 0;
  virtual void error(const std::string& text) = 0;
};

enum class LoadPhase { started, finished };

// How a download that a page started ended. `path` is where the file was put;
// `label` names the window whose page started it (empty when unknown).
struct DownloadResult {
  std::string label;
  std::string suggested_name;
  std::string path;
  std::optional<std::string> error;
};

// What the backend tells the core, always on the GUI thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // The event loop runs and windows may be opened.
  virtual void started() = 0;
  // A page posted `text` on the message channel of window `label`.
  // `from_top_frame` is set when the toolkit tells where the message came from.
  virtual void message(std::string_view label, std::optional<bool> from_top_frame, std::string_view text,
                       std::shared_ptr<MessageAnswer> answer) = 0;
  // A new top-level document of window `label` is committed (started) or has
  // finished loading; `uri` is its address.
  virtual void load_changed(std::string_view label, LoadPhase phase, const std::string& uri) = 0;
  virtual void window_closed(std::string_view label) = 0;
  // The web process behind window `label` ended (crash, memory limit); the
  // window stays, showing nothing until it loads again.
  virtual void web_process_ended(std::string_view label, const std::string& reason) = 0;
  virtual void download_finished(const DownloadResult& result) = 0;
};

struct WindowOptions {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
};

// What the platform-neutral core needs of a windowing toolkit. Everything but
// post() runs on the GUI thread.
class Backend {
 public:
  virtual ~Backend() = default;
  // Serves `app_assets` under the program's own scheme, saves downloads and
  // runs the event loop until quit(); returns the failure text when the
  // toolkit cannot start or its loop fails.
  virtual std::optional<std::string> run(BackendEvents& events, AssetTable app_assets) = 0;
  // Runs `task` once on the GUI thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual std::unique_ptr<BackendWindow> create_window(const WindowOptions& options) = 0;
  // A script expression for a function that posts one text on the message
  // channel and returns a promise of the answer text, or a rejection with an
  // Error whose message is the failure text.
  virtual std::string message_post_script() const = 0;
  // Opens `uri` with the user's default handler; `done` gets the failure text, if any.
  virtual void open_uri(const std::string& uri, std::function<void(std::optional<std::string>)> done) = 0;
  // Ends the event loop.
  virtual void quit() = 0;
  // The program's folder for data kept between runs (browsing data, the
  // records store). Callable before run().
  virtual std::filesystem::path data_folder() const = 0;
  // The user's download folder, where downloads and exports are saved.
  // Callable from any thread.
  virtual std::filesystem::path download_folder() const = 0;
};

}  // namespace tovrello
