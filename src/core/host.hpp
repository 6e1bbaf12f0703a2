#pragma once

#include "assets/assets.hpp"
#include "core/backend.hpp"
#include "core/command.hpp"
#include "core/gui_queue.hpp"
#include "core/message.hpp"
#include "core/record_table.hpp"
#include "core/rights.hpp"
#include "pool/thread_pool.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrello {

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

// The platform-neutral host that main composes with a backend: the window
// registry, the page protocol (message decoding, sender rights, dispatch by
// the command table, reply encoding), event batching and delivery, the exit
// policy and the reporting of downloads. Made and run on the GUI thread.
class Host final : public BackendEvents {
 public:
  Host(Backend& backend, std::span<const Command> commands, RecordTable& records);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens the main window on the built-in page and runs until the last
  // window closes (0), exit() ends the program (its status), or start-up
  // fails (101). `on_started` runs once the main window exists.
  int run(AssetTable assets, std::function<void(Host&)> on_started = {});

  // For the commands; callable from any thread.
  void run_task(std::function<void()> task);
  // Settles `reply` once the window is open, or with the reason it is not.
  void open_window(WindowRequest request, Reply reply);
  // Queues the event for the window labelled `label`; with no such window
  // it goes nowhere. Waiting events reach a window in one call, in order.
  // `seq`: a relayed record's number in the records store.
  void emit(std::string_view label, std::string_view event, const nlohmann::json& payload,
            std::optional<std::int64_t> seq = std::nullopt);
  void open_uri(std::string uri, Reply reply);
  // Closes every window and ends the event loop with `status`.
  void exit(int status);

  RecordTable& records() { return records_; }
  std::filesystem::path download_folder() const { return backend_.download_folder(); }

  // GUI thread only.
  std::vector<std::string> labels() const;
  BackendWindow* window(std::string_view label) const;

 private:
  // The calls of one document on their way back. Results ride in the answer
  // to the oldest waiting message of the same document, so they reach no
  // other document; the page's bridge keeps a message waiting while any of
  // its calls is unsettled.
  struct DocumentCalls {
    std::size_t unsettled = 0;
    std::vector<std::string> results;                    // encoded, in the order they settled
    std::deque<std::shared_ptr<MessageAnswer>> answers;  // oldest first
  };

  struct OpenWindow {
    std::unique_ptr<BackendWindow> window;
    std::string token;  // put into the window's bridge; frames never see it
    std::shared_ptr<PageLoadHandler> on_load;
    std::map<std::string, DocumentCalls, std::less<>> documents;  // by the bridge's name for its document
  };

  void started() override;
  void message(std::string_view label, std::optional<bool> from_top_frame, std::string_view text,
               std::shared_ptr<MessageAnswer> answer) override;
  void load_changed(std::string_view label, LoadPhase phase, const std::string& uri) override;
  void window_closed(std::string_view label) override;
  void web_process_ended(std::string_view label, const std::string& reason) override;
  void download_finished(const DownloadResult& result) override;

  std::optional<std::string> create_window(WindowRequest request);
  void start_call(const Sender& sender, NumberedCall& call, Reply reply);
  Reply result_reply(std::string label, std::string document, std::int64_t id);
  void settled(std::string_view label, std::string_view document, std::string result);
  void schedule_delivery();
  void deliver();
  static void answer_documents(std::map<std::string, DocumentCalls, std::less<>>& documents);

  Backend& backend_;
  const std::span<const Command> commands_;
  RecordTable& records_;
  std::shared_ptr<GuiQueue> queue_;
  std::map<std::string, OpenWindow, std::less<>> windows_;
  // Events wait here until the GUI thread is next idle, then each window gets
  // its waiting events in one call, and each document its results in one
  // answer, which keeps a burst of relays cheap.
  std::map<std::string, std::vector<std::string>, std::less<>> pending_events_;
  bool delivery_scheduled_ = false;
  long next_listener_id_ = 1;
  std::function<void(Host&)> on_started_;
  bool setup_failed_ = false;
  std::optional<int> exit_status_;  // set by the first exit()
  // A few threads: command tasks are short, and fetches wait in the HTTP
  // engine, not here. Last, so its workers stop before anything they use goes.
  ThreadPool pool_{4};
};

}  // namespace tovrello
