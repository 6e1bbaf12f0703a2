#pragma once

#include "bridge/reply.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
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

class PageLoadHandler {
 public:
  virtual ~PageLoadHandler() = default;
  virtual void started(const std::string& uri, PageView& page) = 0;
  virtual void finished(const std::string& uri, PageView& page) = 0;
};

struct WindowRequest {
  std::string label;
  std::string title;
  std::string url;
  int width = 0;
  int height = 0;
  std::shared_ptr<PageLoadHandler> on_load;  // may be null
};

// What the platform-neutral host needs of a windowing backend. Everything but
// dispatch() runs on the GUI thread.
class Shell {
 public:
  virtual ~Shell() = default;
  // Runs `task` on the GUI thread; callable from any thread.
  virtual void dispatch(std::function<void()> task) = 0;
  // Returns the failure text when the window cannot be created.
  virtual std::optional<std::string> create_window(WindowRequest request) = 0;
  // Delivers an event to the window labelled `label`; no such window is no
  // error. Returns the failure text when delivery cannot be started.
  virtual std::optional<std::string> emit(std::string_view label, std::string_view event,
                                          const nlohmann::json& payload) = 0;
  // Opens `uri` with the user's default handler.
  virtual void open_uri(const std::string& uri, Reply reply) = 0;
  virtual void quit(int status) = 0;
};

}  // namespace tovrello
