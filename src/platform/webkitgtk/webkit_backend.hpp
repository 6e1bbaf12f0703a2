#pragma once

#include "core/backend.hpp"

#include <memory>

namespace tovrello {

// The WebKitGTK backend: a GTK application whose windows each hold one WebKit
// web view, all in one persistent network session. Its header names no
// toolkit type, so that main stays free of them.
class WebKitGtkBackend final : public Backend {
 public:
  WebKitGtkBackend();
  ~WebKitGtkBackend() override;

  std::optional<std::string> run(BackendEvents& events, AssetTable app_assets) override;
  void post(std::function<void()> task) override;
  std::unique_ptr<BackendWindow> create_window(const WindowOptions& options) override;
  std::string message_post_script() const override;
  void open_uri(const std::string& uri, std::function<void(std::optional<std::string>)> done) override;
  void quit() override;
  std::filesystem::path data_folder() const override;
  std::filesystem::path download_folder() const override;

 private:
  struct Toolkit;
  std::unique_ptr<Toolkit> toolkit_;
};

}  // namespace tovrello
