#include "core/host.hpp"

#include "app/identity.hpp"
#include "core/arguments.hpp"
#include "core/diagnostics.hpp"
#include "core/event.hpp"
#include "core/message.hpp"
#include "core/page_bridge.hpp"

#include <cstdio>
#include <random>
#include <utility>

namespace tovrello {

namespace {

constexpr int fatal_status = 101;

void write_fatal(std::string_view what) { write_line(stderr, std::string(identity::product_name) + ": ", what); }

std::string random_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", device());
    token += part;
  }
  return token;
}

const Command* find_command(std::span<const Command> commands, std::string_view name) {
  for (const auto& command : commands)
    if (command.name == name) return &command;
  return nullptr;
}

// Why `sender` may not make `call`, or nothing when it may.
std::optional<std::string> refusal(const Sender& sender, const std::variant<Call, std::string>& call,
                                   std::span<const Command> commands) {
  if (const auto* error = std::get_if<std::string>(&call)) return *error;
  const auto& [kind, name, args] = std::get<Call>(call);
  if (kind == Call::Kind::listen) {
    if (has_main_rights(sender)) return std::nullopt;
    return "listen is not allowed in this page";
  }
  const auto* command = find_command(commands, name);
  if (!command) return "unknown command: " + name;
  if (!may_call(sender, *command)) return name + " is not allowed in this page";
  return std::nullopt;
}

}  // namespace

Host::Host(Backend& backend, std::span<const Command> commands, RecordTable& records)
    : backend_(backend), commands_(commands), records_(records), queue_(std::make_shared<GuiQueue>(backend)) {}

Host::~Host() {
  // Tasks still waiting hold calls that refer to this host; late settles
  // from other threads are dropped from now on.
  queue_->close();
}

int Host::run(AssetTable assets, std::function<void(Host&)> on_started) {
  if (!find_asset(assets, "/index.html")) {
    write_fatal("the built-in configuration failed during creation: no /index.html");
    return fatal_status;
  }
  on_started_ = std::move(on_started);
  if (auto error = backend_.run(*this, assets)) {
    write_fatal("running the application failed: " + *error);
    return fatal_status;
  }
  return setup_failed_ ? fatal_status : exit_status_.value_or(0);
}

void Host::started() {
  WindowRequest main{std::string(identity::main_label),
                     std::string(identity::product_name),
                     std::string(identity::main_page_url),
                     identity::main_width,
                     identity::main_height,
                     nullptr};
  if (auto error = create_window(std::move(main))) {
    write_fatal("setting up the application failed: " + *error);
    setup_failed_ = true;
    backend_.quit();
    return;
  }
  if (on_started_) on_started_(*this);
}

std::optional<std::string> Host::create_window(WindowRequest request) {
  if (windows_.contains(request.label)) return "a window labelled " + request.label + " already exists";
  OpenWindow open{backend_.create_window({request.label, request.title, request.width, request.height}), random_token(),
                  std::move(request.on_load)};
  open.window->add_start_script(page_bridge_script(backend_.message_post_script(), open.token));
  auto& window = *open.window;
  windows_.emplace(request.label, std::move(open));
  window.load(request.url);
  return std::nullopt;
}

void Host::run_task(std::function<void()> task) { pool_.post(std::move(task)); }

void Host::open_window(WindowRequest request, Reply reply) {
  queue_->run_on_gui_thread([this, request = std::move(request), reply]() mutable {
    auto error = create_window(std::move(request));
    reply(error ? Outcome::failure(*error) : Outcome::success());
  });
}

void Host::emit(std::string_view label, std::string_view event, const nlohmann::json& payload,
                std::optional<std::int64_t> seq) {
  queue_->run_on_gui_thread([this, label = std::string(label), event = encode_event(event, payload, seq)]() mutable {
    if (!windows_.contains(label)) return;
    pending_events_[label].push_back(std::move(event));
    schedule_delivery();
  });
}

void Host::schedule_delivery() {
  if (delivery_scheduled_) return;
  delivery_scheduled_ = true;
  queue_->post([this] { deliver(); });
}

void Host::deliver() {
  delivery_scheduled_ = false;
  for (auto& [label, open] : windows_) answer_documents(open.documents);
  for (auto& [label, events] : std::exchange(pending_events_, {}))
    if (auto* open = window(label))
      open->call_function(deliver_events_body, deliver_events_parameter, json_list(events));
}

// Answers the oldest waiting message of each document with the results
// that settled since, and every other waiting message but the one kept for
// results still to come with an empty list; a document with nothing left
// waiting is forgotten.
void Host::answer_documents(std::map<std::string, DocumentCalls, std::less<>>& documents) {
  for (auto it = documents.begin(); it != documents.end();) {
    auto& calls = it->second;
    auto answer_oldest = [&calls](const std::string& results) {
      auto answer = std::move(calls.answers.front());
      calls.answers.pop_front();
      answer->value(results);
    };
    if (!calls.results.empty() && !calls.answers.empty()) answer_oldest(json_list(std::exchange(calls.results, {})));
    while (calls.answers.size() > (calls.unsettled > 0 ? 1u : 0u)) answer_oldest("[]");
    if (calls.answers.empty() && calls.results.empty() && calls.unsettled == 0) it = documents.erase(it);
    else ++it;
  }
}

void Host::open_uri(std::string uri, Reply reply) {
  queue_->run_on_gui_thread([this, uri = std::move(uri), reply] {
    backend_.open_uri(uri, [reply](std::optional<std::string> error) {
      reply(error ? Outcome::failure(*error) : Outcome::success());
    });
  });
}

void Host::exit(int status) {
  queue_->run_on_gui_thread([this, status] {
    if (!exit_status_) exit_status_ = status;
    // Closing a window drops it from the registry, so close by label.
    for (const auto& label : labels())
      if (auto* open = window(label)) open->close();
    backend_.quit();
  });
}

std::vector<std::string> Host::labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, open] : windows_) labels.push_back(label);
  return labels;
}

BackendWindow* Host::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window.get();
}

void Host::window_closed(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  auto closed = std::move(it->second);
  windows_.erase(it);
  if (windows_.empty()) backend_.quit();
}

void Host::load_changed(std::string_view label, LoadPhase phase, const std::string& uri) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second.on_load) return;
  auto& page = *it->second.window;
  if (phase == LoadPhase::started) it->second.on_load->started(uri, page);
  else it->second.on_load->finished(uri, page);
}

// The main page is reloaded, and restores its table from the store with
// whatever was relayed while it was gone. Other windows go on as they are.
void Host::web_process_ended(std::string_view label, const std::string& reason) {
  write_line(stderr, "页面进程终止: ", std::string(label) + ": " + reason);
  if (label != identity::main_label) return;
  if (auto* main = window(label)) {
    records_.main_page_lost();
    main->load(std::string(identity::main_page_url));
  }
}

// Only the main page's downloads are its exports, which it reports itself;
// a site's download in a collection window is told in that window.
void Host::download_finished(const DownloadResult& result) {
  auto failure = result.error ? result.suggested_name + ": " + *result.error : std::string();
  if (result.error) write_line(stderr, "下载失败: ", failure);
  if (result.label == identity::main_label) {
    if (result.error) {
      emit(identity::main_label, "download-done",
           {{"ok", false}, {"file", result.suggested_name}, {"error", *result.error}});
    } else {
      emit(identity::main_label, "download-done", {{"ok", true}, {"file", result.path}});
    }
  } else if (auto* open = window(result.label)) {
    open->show_notice(result.error ? "下载失败: " + failure : "已下载到 " + result.path);
  }
}

// Encoded where it settles, which may be a worker, and kept on the GUI thread
// until the next delivery.
Reply Host::result_reply(std::string label, std::string document, std::int64_t id) {
  return Reply([this, queue = queue_, label = std::move(label), document = std::move(document), id](Outcome outcome) {
    queue->run_on_gui_thread([this, label, document, result = encode_result(id, outcome)]() mutable {
      settled(label, document, std::move(result));
    });
  });
}

void Host::settled(std::string_view label, std::string_view document, std::string result) {
  auto open = windows_.find(label);
  if (open == windows_.end()) return;
  auto calls = open->second.documents.find(document);
  if (calls == open->second.documents.end()) return;
  calls->second.results.push_back(std::move(result));
  --calls->second.unsettled;
  schedule_delivery();
}

void Host::message(std::string_view window_label, std::optional<bool> from_top_frame, std::string_view text,
                   std::shared_ptr<MessageAnswer> answer) {
  // A call may close the window (exit_app), and the backend's label with it.
  const std::string label(window_label);
  auto it = windows_.find(label);
  if (it == windows_.end()) return answer->error("no window labelled " + label);
  auto decoded = decode_message(text);
  if (auto* error = std::get_if<std::string>(&decoded)) return answer->error(*error);
  auto& message = std::get<Message>(decoded);
  // Rights follow the document that is in the window now, not the one that
  // was there when the window opened. A message without the window's token
  // comes from a frame.
  Sender sender{label, it->second.window->document_origin() == identity::app_origin,
                from_top_frame.value_or(true) && message.token == it->second.token};

  if (!sender.top_frame) {
    // A frame may call nothing, so every call has its refusal: the message
    // is answered at once, apart from every document's results.
    std::vector<std::string> refusals;
    for (const auto& call : message.calls)
      refusals.push_back(encode_result(call.id, Outcome::failure(refusal(sender, call.call, commands_).value())));
    return answer->value(json_list(refusals));
  }

  auto& document = it->second.documents[message.document];
  document.answers.push_back(std::move(answer));
  document.unsettled += message.calls.size();
  for (auto& call : message.calls) {
    // The calls of a page whose window has closed are not made.
    if (!windows_.contains(label)) return;
    start_call(sender, call, result_reply(label, message.document, call.id));
  }
  schedule_delivery();
}

void Host::start_call(const Sender& sender, NumberedCall& numbered, Reply reply) {
  if (auto why = refusal(sender, numbered.call, commands_)) return reply(Outcome::failure(*why));
  auto& call = std::get<Call>(numbered.call);
  if (call.kind == Call::Kind::listen) return reply(Outcome::success(next_listener_id_++));
  ArgumentReader args(call.name, call.args);
  find_command(commands_, call.name)->run(*this, args, std::move(reply));
}

}  // namespace tovrello
