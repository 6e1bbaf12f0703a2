#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace tovrello {

// A collection window's label: the clock's whole seconds since 1970.
std::string window_label(std::chrono::system_clock::time_point now);

// Whether `url` starts with a scheme, as an absolute address does.
bool is_absolute_url(std::string_view url);

// Installed into a collection window's documents as they start loading when
// the window asks for it. Its top-level constant makes a second evaluation in
// the same document fail as a whole, so fetch is never wrapped twice.
extern const std::string_view fetch_hook_script;

// Writes the load lines; puts the fetch hook into every document that starts
// loading (when asked) and runs the whole script in every document that
// finishes loading.
class CollectionPageLoader final : public PageLoadHandler {
 public:
  CollectionPageLoader(std::string script, bool fetchhook) : script_(std::move(script)), fetchhook_(fetchhook) {}
  void started(const std::string& uri, PageView& page) override;
  void finished(const std::string& uri, PageView& page) override;

 private:
  const std::string script_;
  const bool fetchhook_;
};

// Opens a collection window: the label is drawn on a worker thread, the
// window itself is created on the GUI thread.
void create_window_with_js(Host& host, ArgumentReader& args, Reply reply);

}  // namespace tovrello
