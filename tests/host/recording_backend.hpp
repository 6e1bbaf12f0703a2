#pragma once

// A backend without a display that records what the core asks of it. The
// test thread stands for the GUI thread: tasks posted from any thread wait
// until the test pumps them.
#include "core/backend.hpp"
#include "core/host.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tovrello::testing {

class RecordingBackend;

struct FunctionCall {
  std::string body, parameter, argument;
};

class RecordingWindow final : public BackendWindow {
 public:
  RecordingWindow(RecordingBackend& backend, BackendEvents& events, WindowOptions options)
      : backend_(backend), events_(events), options(std::move(options)) {}
  ~RecordingWindow() override;

  void evaluate(const std::string& script, std::function<void(std::string)>) override { evaluated.push_back(script); }
  void add_start_script(const std::string& script) override { start_scripts.push_back(script); }
  void load(const std::string& url) override {
    loaded.push_back(url);
    auto scheme_end = url.find("://");
    origin = scheme_end == std::string::npos ? "" : url.substr(0, url.find('/', scheme_end + 3));
  }
  void call_function(std::string_view body, std::string_view parameter, const std::string& argument) override {
    calls.push_back({std::string(body), std::string(parameter), argument});
  }
  std::string document_origin() const override { return origin; }
  void show_notice(const std::string& text) override { notices.push_back(text); }
  // Closes as the toolkit does: the core hears of it at once.
  void close() override { events_.window_closed(std::string(options.label)); }

  // The token of the bridge put into this window's pages.
  std::string token() const {
    std::smatch match;
    if (start_scripts.empty() ||
        !std::regex_search(start_scripts[0], match, std::regex("const token = \"([0-9a-f]+)\"")))
      return {};
    return match[1];
  }

  RecordingBackend& backend_;
  BackendEvents& events_;
  WindowOptions options;
  std::string origin;  // of the document shown now
  std::vector<std::string> start_scripts, loaded, evaluated, notices;
  std::vector<FunctionCall> calls;
};

class RecordingAnswer final : public MessageAnswer {
 public:
  void value(const std::string& json_text) override { record("value", json_text); }
  void error(const std::string& text) override { record("error", text); }

  struct Settlement {
    std::string kind, text;
    std::thread::id thread;
  };
  std::vector<Settlement> settlements;

 private:
  void record(const char* kind, const std::string& text) {
    std::lock_guard lock(mutex_);
    settlements.push_back({kind, text, std::this_thread::get_id()});
  }
  std::mutex mutex_;
};

// A message as the page's bridge sends it: the calls of one turn of
// `document`, each an object with its "id".
inline std::string bridge_message(std::string_view token, const nlohmann::json& calls,
                                  std::string_view document = "document-1") {
  return nlohmann::json{{"token", token}, {"document", document}, {"calls", calls}}.dump();
}

class RecordingBackend final : public Backend {
 public:
  // Starts the core, then runs posted tasks until quit() (bounded).
  std::optional<std::string> run(BackendEvents& events, AssetTable) override {
    if (run_failure) return run_failure;
    events_ = &events;
    events.started();
    pump_until([&] { return quit_calls > 0; });
    return std::nullopt;
  }
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
  }
  std::unique_ptr<BackendWindow> create_window(const WindowOptions& options) override {
    auto window = std::make_unique<RecordingWindow>(*this, *events_, options);
    windows[options.label] = window.get();
    return window;
  }
  std::string message_post_script() const override { return "recordingPost"; }
  void open_uri(const std::string& uri, std::function<void(std::optional<std::string>)> done) override {
    opened.push_back(uri);
    done(std::nullopt);
  }
  void quit() override { ++quit_calls; }
  std::filesystem::path data_folder() const override { return "/nonexistent/tovrello-data"; }
  std::filesystem::path download_folder() const override { return downloads; }

  // For tests that drive the core's events without run().
  void attach(BackendEvents& events) { events_ = &events; }

  // Runs posted tasks, and those they post, until none are left.
  void pump() {
    for (;;) {
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        tasks.swap(posted_);
      }
      if (tasks.empty()) return;
      for (auto& task : tasks) task();
    }
  }

  // Pumps until `done` holds, for at most ten seconds; returns whether it held.
  template <typename Done>
  bool pump_until(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      pump();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  RecordingWindow* window(const std::string& label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second;
  }

  std::optional<std::string> run_failure;
  std::filesystem::path downloads = "/nonexistent/tovrello-downloads";
  std::map<std::string, RecordingWindow*> windows;  // the open ones
  std::vector<std::string> opened;
  int quit_calls = 0;

 private:
  BackendEvents* events_ = nullptr;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

inline RecordingWindow::~RecordingWindow() { backend_.windows.erase(options.label); }

}  // namespace tovrello::testing

namespace tovrello::testing {

// Plays the bridge of one document in window `label`: posts calls in
// messages, keeps a message posted while calls wait, and reads each call's
// outcome from the answers.
class PageDocument {
 public:
  PageDocument(RecordingBackend& backend, BackendEvents& events, std::string label, std::string token,
               std::string document = "document-1")
      : backend_(backend),
        events_(events),
        label_(std::move(label)),
        token_(std::move(token)),
        document_(std::move(document)) {}

  void post(const nlohmann::json& calls, std::optional<bool> from_top_frame = std::nullopt) {
    Posted posted{std::make_shared<RecordingAnswer>(), {}};
    for (const auto& call : calls) posted.ids.push_back(call.at("id"));
    sent_ += posted.ids.size();
    posted_.push_back(posted);
    events_.message(label_, from_top_frame, bridge_message(token_, calls, document_), posted.answer);
  }

  // Pumps until every call posted has its outcome, for at most ten seconds;
  // returns whether they all have.
  bool settle() {
    return backend_.pump_until([&] {
      read_answers();
      if (outcomes.size() == sent_) return true;
      if (unanswered() == 0) post(nlohmann::json::array());
      return false;
    });
  }

  std::map<std::int64_t, RecordingAnswer::Settlement> outcomes;

 private:
  struct Posted {
    std::shared_ptr<RecordingAnswer> answer;
    std::vector<std::int64_t> ids;
    bool read = false;
  };

  void read_answers() {
    for (auto& posted : posted_) {
      if (posted.read || posted.answer->settlements.empty()) continue;
      posted.read = true;
      const auto& answer = posted.answer->settlements.at(0);
      if (answer.kind != "value") {
        for (auto id : posted.ids) outcomes.emplace(id, answer);
        continue;
      }
      // Each result as the bridge reads it: "value" with the result's JSON
      // text, or "error" with the failure text.
      for (const auto& result : nlohmann::json::parse(answer.text)) {
        bool ok = result.at(1);
        outcomes.emplace(result.at(0), RecordingAnswer::Settlement{
                                           ok ? "value" : "error",
                                           ok ? result.at(2).dump() : result.at(2).get<std::string>(), answer.thread});
      }
    }
  }

  std::size_t unanswered() const {
    std::size_t count = 0;
    for (const auto& posted : posted_) count += posted.answer->settlements.empty();
    return count;
  }

  RecordingBackend& backend_;
  BackendEvents& events_;
  std::string label_, token_, document_;
  std::vector<Posted> posted_;
  std::size_t sent_ = 0;
};

}  // namespace tovrello::testing
