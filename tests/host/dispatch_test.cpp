// The command handler against a recording shell: which checks come first,
// where the relay goes, and that refused calls start nothing.
#include "bridge/dispatch.hpp"

#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using nlohmann::json;
using namespace tovrello;

namespace {

// Stands in for the desktop side: it writes down each request and answers success at once, so a
// test can read the lists as soon as the call has been answered.
class RecordingShell final : public Shell {
 public:
  // The task runs on the calling thread before dispatch returns, so no event loop has to be
  // pumped. Holding the lock keeps tasks that come from several threads from overlapping.
  void dispatch(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    task();
  }
  // An empty optional means that there was no error, here and in emit.
  std::optional<std::string> create_window(WindowRequest request) override {
    windows.push_back(std::move(request));
    return std::nullopt;
  }
  std::optional<std::string> emit(std::string_view label, std::string_view event, const json& payload) override {
    emits.push_back({std::string(label), std::string(event), payload});
    return std::nullopt;
  }
  void open_uri(const std::string& uri, Reply reply) override {
    opened.push_back(uri);
    reply(Outcome::success());
  }
  void quit(int status) override { quit_status = status; }

  struct Emit {
    std::string label, event;
    json payload;
  };
  std::vector<WindowRequest> windows;
  std::vector<Emit> emits;
  std::vector<std::string> opened;
  // Empty until quit is called, which tells a missing quit apart from a quit with status 0.
  std::optional<int> quit_status;

 private:
  // Recursive because a task runs with the lock held and may itself dispatch another one; a plain
  // mutex would deadlock there.
  std::recursive_mutex mutex_;
};

constexpr const char* token = "0123abcd";

class Dispatch : public testing::Test {
 protected:
  // Sends `message` (token added) from window `label` and waits for the answer.
  Outcome call(std::string_view label, json message, bool app_origin = true) {
    message["token"] = token;
    std::promise<Outcome> answer;
    // The lambda refers to the promise on this stack frame, so the wait below also keeps it alive
    // until the answer comes. A call that is never answered would block the test here.
    bridge.handle(label, app_origin, token, message.dump(), Reply([&](Outcome o) { answer.set_value(o); }));
    return answer.get_future().get();
  }

  // The order matters: the bridge is built from the shell and the pool, so they come first and are
  // destroyed after it.
  RecordingShell shell;
  TaskPool pool{2};
  Bridge bridge{shell, pool};
};

const json invoke(const char* command, json args) { return {{"invoke", command}, {"args", args}}; }

}  // namespace

TEST_F(Dispatch, RelaysFromAnyWindowToMainOnly) {
  // The collection label and the false origin flag give the caller no main page rights, yet the
  // relay succeeds. The quote in the payload shows that the text arrives unchanged.
  auto outcome = call("1752570123", invoke("call_main_window_js", {{"payload", "a\"b"}}), false);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.value, nullptr);
  ASSERT_EQ(shell.emits.size(), 1u);
  EXPECT_EQ(shell.emits[0].label, "main");
  EXPECT_EQ(shell.emits[0].event, "call-event");
  EXPECT_EQ(shell.emits[0].payload, "a\"b");
}

TEST_F(Dispatch, ARefusedRelayEmitsNothing) {
  // The payload is a number instead of text, so the refusal comes from the arguments and not from
  // the sender's rights.
  auto outcome = call("main", invoke("call_main_window_js", {{"payload", 5}}));
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(shell.emits.empty());
}

TEST_F(Dispatch, RefusalComesBeforeTheArgumentRules) {
  // The empty arguments would fail as well, so the error text shows which check ran first.
  auto outcome = call("1752570123", invoke("create_window_with_js", json::object()), false);
  EXPECT_EQ(outcome.error, "create_window_with_js is not allowed in this page");
  EXPECT_TRUE(shell.windows.empty());
}

TEST_F(Dispatch, AMessageWithoutTheWindowsTokenComesFromAFrame) {
  std::promise<Outcome> answer;
  // Calls the handler directly because call() would overwrite the wrong token with the right one.
  bridge.handle("main", true, token, R"({"invoke":"get_app_version","token":"guess"})",
                Reply([&](Outcome o) { answer.set_value(o); }));
  EXPECT_EQ(answer.get_future().get().error, "get_app_version is not allowed in this page");
}

TEST_F(Dispatch, ListeningIsForTheMainPageOnly) {
  auto first = call("main", {{"listen", "call-event"}});
  auto second = call("main", {{"listen", "download-done"}});
  ASSERT_TRUE(first.ok);
  // Two registrations must get different values, or the page could not tell them apart.
  EXPECT_NE(first.value, second.value);
  EXPECT_FALSE(call("1752570123", {{"listen", "call-event"}}, false).ok);
}

TEST_F(Dispatch, OpensACollectionWindowWithItsOwnLoader) {
  auto outcome = call("main", invoke("create_window_with_js",
                                     {{"title", "Maps"}, {"url", "https://maps.example/"}, {"script", "x=1"}, {"fetchhook", true}}));
  ASSERT_TRUE(outcome.ok) << outcome.error;
  ASSERT_EQ(shell.windows.size(), 1u);
  const auto& window = shell.windows[0];
  // No label is passed in, so the handler makes one up: at least ten characters, digits only.
  EXPECT_TRUE(window.label.size() >= 10 && window.label.find_first_not_of("0123456789") == std::string::npos);
  EXPECT_EQ(window.title, "Maps");
  EXPECT_EQ(window.url, "https://maps.example/");
  // The arguments name no size, so 800 by 600 are the defaults.
  EXPECT_EQ(window.width, 800);
  EXPECT_EQ(window.height, 600);
  EXPECT_NE(window.on_load, nullptr);
}

TEST_F(Dispatch, FacilitiesOfTheMainPage) {
  EXPECT_EQ(call("main", invoke("get_app_version", json::object())).value, "25.7.15");
  EXPECT_TRUE(call("main", invoke("open_in_browser", {{"url", "mailto:a@b.c"}})).ok);
  EXPECT_FALSE(call("main", invoke("open_in_browser", {{"url", "file:///etc/passwd"}})).ok);
  // Holding just the mail address proves that the refused file address never reached the shell.
  EXPECT_EQ(shell.opened, std::vector<std::string>{"mailto:a@b.c"});
  call("main", invoke("exit_app", {{"code", 3}}));
  EXPECT_EQ(shell.quit_status, 3);
}
