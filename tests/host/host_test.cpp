// The core's rules against a recording backend: sender rights, reply
// encoding, event batching, the exit policy, the reporting of downloads and
// the reload of a main page whose web process ended.
#include "core/host.hpp"
#include "app/identity.hpp"
#include "core/arguments.hpp"
#include "core/page_bridge.hpp"
#include "recording_backend.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <zstd.h>

using nlohmann::json;
using namespace tovrello;
using namespace tovrello::testing;

namespace {

// A small command table of its own, so that these tests need no real command.
void probe(Host&, ArgumentReader&, Reply reply) { reply(Outcome::success("done")); }
// The byte 0xff is not valid UTF-8, so this result also checks that encoding a reply repairs text
// instead of throwing.
void result_of_every_kind(Host&, ArgumentReader&, Reply reply) {
  reply(Outcome::success(json{{"list", {1, "two", nullptr}}, {"text", "quote \" and \xff"}}));
}
void fail(Host&, ArgumentReader&, Reply reply) { reply(Outcome::failure("请求失败: no route")); }
// The second settlement must have no effect: the page gets 1 and never sees "late".
void settle_twice(Host&, ArgumentReader&, Reply reply) {
  reply(Outcome::success(1));
  reply(Outcome::failure("late"));
}
// The reply is destroyed unsettled when the call ends, and the host must turn that into an error
// so that the page does not wait forever.
void drop(Host&, ArgumentReader&, Reply) {}
// The task holds its own copy of the reply, because the parameter is gone by the time the worker
// runs.
void settle_on_worker(Host& host, ArgumentReader&, Reply reply) {
  host.run_task([reply] { reply(Outcome::success("from a worker")); });
}
// Leaves its call unsettled on purpose, since the exit takes the page away.
void exit_with_three(Host& host, ArgumentReader&, Reply) { host.exit(3); }
// Its calls wait until the test settles them.
std::vector<Reply> held_calls;
// Moving the reply out of the call keeps it from counting as dropped. It stays unsettled until a
// test calls it or the list is cleared.
void hold(Host&, ArgumentReader&, Reply reply) { held_calls.push_back(std::move(reply)); }

// "relay" and "probe" share one handler and differ only in access, so a different outcome between
// them can come only from the rights check.
const Command table[] = {
    {"probe", Command::Access::main_page, probe},
    {"relay", Command::Access::every_page, probe},
    {"result_of_every_kind", Command::Access::main_page, result_of_every_kind},
    {"fail", Command::Access::main_page, fail},
    {"settle_twice", Command::Access::main_page, settle_twice},
    {"drop", Command::Access::main_page, drop},
    {"settle_on_worker", Command::Access::main_page, settle_on_worker},
    {"exit_with_three", Command::Access::main_page, exit_with_three},
    {"hold", Command::Access::main_page, hold},
};

class CoreTest : public ::testing::Test {
 protected:
  // The backend must know the host before started() runs, as that call opens the main window. The
  // tests built on this class therefore need no run().
  CoreTest() {
    backend.attach(host);
    events().started();
  }
  // Held replies live in a global list. Clearing it here, before the members are destroyed, lets
  // them go while the host and the backend still exist.
  ~CoreTest() override { held_calls.clear(); }

  BackendEvents& events() { return host; }
  // Valid only while the main window is open: the lookup gives null after it closes.
  RecordingWindow& main_window() { return *backend.window("main"); }

  // The null at the end of the request means that the window has no load handler. The returned
  // reference is good until the window closes.
  RecordingWindow& open(const std::string& label, const std::string& url) {
    host.open_window({label, "t", url, 800, 600, nullptr}, Reply([](Outcome) {}));
    return *backend.window(label);
  }

  // Posts one call (with the token the page claims, if any) as the bridge of
  // window `label` would, and waits for its outcome.
  RecordingAnswer::Settlement post(const std::string& label, json call,
                                   std::optional<bool> from_top_frame = std::nullopt) {
    // A missing token, or one that is not text, becomes the empty string, which is how a frame
    // without the token is played.
    auto token = call.value("token", json()).is_string() ? call["token"].get<std::string>() : "";
    // The token belongs to the message and not to the call, so it is taken out and handed to the
    // page object instead.
    call.erase("token");
    // The fixed id is enough because each post makes a new document with a single call; the
    // outcome is looked up under the same number.
    call["id"] = 1;
    PageDocument page(backend, events(), label, token);
    page.post(json::array({call}), from_top_frame);
    EXPECT_TRUE(page.settle());
    return page.outcomes[1];
  }

  // The answer to a text that is not the bridge's message.
  RecordingAnswer::Settlement answer_to(const std::string& label, const std::string& text) {
    // The text goes in raw, without the page object that would wrap it into a proper message.
    auto answer = std::make_shared<RecordingAnswer>();
    events().message(label, std::nullopt, text, answer);
    backend.pump_until([&] { return !answer->settlements.empty(); });
    // Pumping once more after the first settlement gives a wrong second one the chance to show up
    // in the count below.
    backend.pump();
    EXPECT_EQ(answer->settlements.size(), 1u);
    return answer->settlements.empty() ? RecordingAnswer::Settlement{"none", "", {}} : answer->settlements[0];
  }

  // The host is built from the backend and the records, so both are declared before it and outlive
  // it.
  RecordingBackend backend;
  RecordTable records{{}};
  Host host{backend, table, records};
};

struct RightsCase {
  const char* name;
  const char* window;       // "main" or a collection label
  const char* origin;       // of the document shown now
  const char* token;        // "own" for the window's token, else the text sent
  std::optional<bool> top;  // what the toolkit says of the frame
  const char* command;
  bool allowed;
};

// Each row runs on a fresh host, so windows and tokens from one case cannot affect the next.
class Rights : public CoreTest, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(Rights, FollowTheWindowTheDocumentAndTheToken) {
  const auto& c = GetParam();
  if (std::string(c.window) != "main") open(c.window, "https://maps.example/");
  auto& window = *backend.window(c.window);
  // Set after the window has opened, so the shown document changes while the window keeps its
  // label and token.
  window.origin = c.origin;
  json message{{"invoke", c.command}};
  // "none" is stored as a token first and then erased, which leaves post() to send an empty one.
  message["token"] = std::string(c.token) == "own" ? window.token() : c.token;
  if (std::string(c.token) == "none") message.erase("token");

  auto outcome = post(c.window, message, c.top);
  if (c.allowed) {
    EXPECT_EQ(outcome.kind, "value") << outcome.text;
  } else {
    EXPECT_EQ(outcome.kind, "error");
    EXPECT_EQ(outcome.text, std::string(c.command) + " is not allowed in this page");
  }
}

// The refused rows show that no single proof is enough for a main page command: the right token
// fails on a foreign origin, the app's origin fails in a collection window, and a toolkit that
// reports a frame overrules a right token. The relay works from a collection page with its own
// token but is still refused to frames.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rights,
    ::testing::Values(
        RightsCase{"MainPage", "main", "tovrello://app", "own", std::nullopt, "probe", true},
        RightsCase{"MainPageTopFrameToldByToolkit", "main", "tovrello://app", "own", true, "probe", true},
        RightsCase{"FrameToldByToolkit", "main", "tovrello://app", "own", false, "probe", false},
        RightsCase{"FrameWithoutToken", "main", "tovrello://app", "none", std::nullopt, "probe", false},
        RightsCase{"FrameGuessingToken", "main", "tovrello://app", "0123abcd", std::nullopt, "probe", false},
        RightsCase{"MainNavigatedAway", "main", "https://evil.example", "own", std::nullopt, "probe", false},
        RightsCase{"CollectionOnAppOrigin", "1752570123", "tovrello://app", "own", std::nullopt, "probe", false},
        RightsCase{"CollectionPage", "1752570123", "https://maps.example", "own", std::nullopt, "probe", false},
        RightsCase{"CollectionPageRelays", "1752570123", "https://maps.example", "own", std::nullopt, "relay", true},
        RightsCase{"FrameRelaysNot", "main", "tovrello://app", "none", false, "relay", false},
        RightsCase{"CollectionFrameRelaysNot", "1752570123", "https://maps.example", "none", std::nullopt, "relay",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, TheMainWindowOpensOnTheBuiltInPageWithTheBackendsBridge) {
  auto& window = main_window();
  EXPECT_EQ(window.options.title, identity::product_name);
  EXPECT_EQ(window.options.width, identity::main_width);
  EXPECT_EQ(window.loaded, std::vector<std::string>{std::string(identity::main_page_url)});
  ASSERT_EQ(window.start_scripts.size(), 1u);
  // The bridge script must contain the backend's own way of posting; without it the page could not
  // reach the host.
  EXPECT_NE(window.start_scripts[0].find("const post = recordingPost;"), std::string::npos);
  EXPECT_EQ(window.token().size(), 32u);
  // Tokens differ between windows, so one learned in a collection page is of no use in the main
  // page.
  EXPECT_NE(open("1752570123", "https://maps.example/").token(), window.token());
}

TEST_F(CoreTest, ListeningNeedsTheMainPagesRightsAndEachRegistrationGetsItsOwnId) {
  json listen{{"listen", "call-event"}, {"token", main_window().token()}};
  auto first = post("main", listen);
  auto second = post("main", listen);
  ASSERT_EQ(first.kind, "value");
  // The two requests are identical, so the id must come from the registration and not from the
  // event's name.
  EXPECT_NE(first.text, second.text);
  auto& collection = open("1752570123", "https://maps.example/");
  auto refused = post("1752570123", {{"listen", "call-event"}, {"token", collection.token()}});
  EXPECT_EQ(refused.text, "listen is not allowed in this page");
}

struct ReplyCase {
  const char* name;
  std::string message;  // the token is added
  const char* kind;
  std::string text;
};

class ReplyEncoding : public CoreTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyEncoding, SettlesEachCallExactlyOnceOnTheGuiThread) {
  // With exceptions switched off, text that is not JSON gives a discarded value instead of
  // throwing. It is no object, so the case goes to answer_to() unparsed.
  auto call = json::parse(GetParam().message, nullptr, false);
  // The comma expression adds the token to the call first and then passes the changed call on.
  auto outcome = call.is_object() ? post("main", (call["token"] = main_window().token(), call))
                                  : answer_to("main", GetParam().message);
  EXPECT_EQ(outcome.kind, GetParam().kind);
  EXPECT_EQ(outcome.text, GetParam().text);
  // The test's thread plays the GUI thread. The worker case passes only if its result is carried
  // back here before the page is answered.
  EXPECT_EQ(outcome.thread, std::this_thread::get_id());
}

// The repaired character stands in an ordinary literal between two raw ones, because raw literals
// do not process escapes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyEncoding,
    ::testing::Values(ReplyCase{"ResultAsJsonText", R"({"invoke":"result_of_every_kind"})", "value",
                                R"({"list":[1,"two",null],"text":"quote \" and )"
                                "\xEF\xBF\xBD"
                                R"("})"},
                      ReplyCase{"TextResultIsQuoted", R"({"invoke":"probe"})", "value", "\"done\""},
                      ReplyCase{"FailureAsBareText", R"({"invoke":"fail"})", "error", "请求失败: no route"},
                      ReplyCase{"FirstSettlementWins", R"({"invoke":"settle_twice"})", "value", "1"},
                      ReplyCase{"DroppedCallFails", R"({"invoke":"drop"})", "error", "the host dropped the call"},
                      ReplyCase{"SettledOnAWorker", R"({"invoke":"settle_on_worker"})", "value", "\"from a worker\""},
                      ReplyCase{"UnknownCommand", R"({"invoke":"nothing"})", "error", "unknown command: nothing"},
                      ReplyCase{"NotJson", "{", "error", "malformed message: not JSON text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, ATurnsCallsGoInOneMessageAndEachGetsItsOwnResult) {
  PageDocument page(backend, events(), "main", main_window().token());
  // Calls 3, 4 and 5 fail for three different reasons and must not stop the ones after them. Call
  // 6 finishes on a worker, so its result may come later than the others.
  page.post(json::parse(R"([{"id": 1, "invoke": "probe"}, {"id": 2, "invoke": "fail"},
    {"id": 3, "invoke": "nothing"}, {"id": 4}, {"id": 5, "invoke": "probe", "args": [1]},
    {"id": 6, "invoke": "settle_on_worker"}])"));
  ASSERT_TRUE(page.settle());
  struct Expected {
    std::int64_t id;
    const char* kind;
    std::string text;
  };
  for (const auto& [id, kind, text] : std::vector<Expected>{
           {1, "value", "\"done\""},
           {2, "error", "请求失败: no route"},
           {3, "error", "unknown command: nothing"},
           {4, "error", "malformed call: expected a command name under \"invoke\" or an event name under \"listen\""},
           {5, "error", "the arguments of probe must be an object"},
           {6, "value", "\"from a worker\""}}) {
    // Outcomes are looked up by id, so the order in which results come back does not matter.
    auto& outcome = page.outcomes[id];
    EXPECT_EQ(outcome.kind, kind) << id;
    EXPECT_EQ(outcome.text, text) << id;
  }
}

// The document's results ride only in answers to that document's messages;
// of its waiting messages one is kept while a call is unsettled, and the
// others go back empty.
TEST_F(CoreTest, ResultsReachOnlyTheirOwnDocumentInTheOldestWaitingAnswer) {
  auto token = main_window().token();
  // Sends one message as a named document and returns its answer, which stays without settlements
  // for as long as the host keeps it waiting.
  auto send = [&](const char* document, const json& calls, std::string_view claimed_token) {
    auto answer = std::make_shared<RecordingAnswer>();
    events().message("main", std::nullopt, bridge_message(claimed_token, calls, document), answer);
    backend.pump();
    return answer;
  };
  // Call 1 stays unsettled, so its message waits. When call 2 finishes, its result leaves in that
  // older answer, and the second message takes over the waiting. Document "b" also uses id 1,
  // which must not be mixed up with the held call of "a".
  auto hold_1 = send("a", json::array({{{"id", 1}, {"invoke", "hold"}}}), token);
  auto probe_2 = send("a", json::array({{{"id", 2}, {"invoke", "probe"}}}), token);
  auto other_document = send("b", json::array({{{"id", 1}, {"invoke", "probe"}}}), token);
  // This message names document "a" but lacks the token. Its refusal must come back in its own
  // answer and not in the one "a" has waiting.
  auto frame = send("a", json::array({{{"id", 3}, {"invoke", "probe"}}}), "");

  ASSERT_EQ(hold_1->settlements.size(), 1u);
  EXPECT_EQ(hold_1->settlements[0].text, R"([[2,true,"done"]])");
  EXPECT_TRUE(probe_2->settlements.empty());
  ASSERT_EQ(other_document->settlements.size(), 1u);
  EXPECT_EQ(other_document->settlements[0].text, R"([[1,true,"done"]])");
  ASSERT_EQ(frame->settlements.size(), 1u);
  EXPECT_EQ(frame->settlements[0].text, R"([[3,false,"probe is not allowed in this page"]])");

  ASSERT_EQ(held_calls.size(), 1u);
  // Call 1 was sent with the first message, but that answer is used up, so the result travels in
  // the second one.
  held_calls[0](Outcome::success("late"));
  backend.pump();
  ASSERT_EQ(probe_2->settlements.size(), 1u);
  EXPECT_EQ(probe_2->settlements[0].text, R"([[1,true,"late"]])");

  // Nothing is unsettled now, so a message without calls is answered at once with an empty list
  // instead of being kept.
  auto poll = send("a", json::array(), token);
  ASSERT_EQ(poll->settlements.size(), 1u);
  EXPECT_EQ(poll->settlements[0].text, "[]");
}

// Turns the recorded script calls into event lists, one list for each call. It also checks that
// the script body stays fixed and that the events go in as an argument, never as part of the code.
std::vector<json> delivered(const RecordingWindow& window) {
  std::vector<json> lists;
  for (const auto& call : window.calls) {
    EXPECT_EQ(call.body, deliver_events_body);
    EXPECT_EQ(call.parameter, deliver_events_parameter);
    lists.push_back(json::parse(call.argument));
  }
  return lists;
}

TEST_F(CoreTest, ABurstOfEventsReachesEachWindowInOneCallInOrder) {
  open("1752570123", "https://maps.example/");
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) host.emit("main", "call-event", std::to_string(i));
    host.emit("1752570123", "other", json{{"a", 1}});
  });
  // Joining before the pump means that all 101 events are queued before the GUI side runs, so the
  // count of one call for each window does not depend on timing.
  worker.join();
  backend.pump();

  auto lists = delivered(main_window());
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(lists[0][i], json::array({"call-event", std::to_string(i)}));
  EXPECT_EQ(delivered(*backend.window("1752570123")), std::vector<json>{json::parse(R"([["other",{"a":1}]])")});

  // The earlier batch has been delivered, so this event must start a new call and not get stuck
  // behind the old one.
  host.emit("main", "call-event", "later");
  backend.pump();
  EXPECT_EQ(delivered(main_window()).size(), 2u);
}

TEST_F(CoreTest, AnEventOfMegabytesKeepsItsPlaceAmongTheOthers) {
  // 2 << 20 is 2097152 bytes. Such an event must neither overtake the small ones nor be split off
  // into a call of its own.
  std::string large(2 << 20, 'x');
  host.emit("main", "call-event", "1");
  host.emit("main", "call-event", large);
  host.emit("main", "call-event", "2");
  backend.pump();

  EXPECT_EQ(delivered(main_window()),
            std::vector<json>{json::array({json::array({"call-event", "1"}), json::array({"call-event", large}),
                                           json::array({"call-event", "2"})})});
}

TEST_F(CoreTest, EventsForAClosedOrUnknownWindowGoNowhere) {
  auto& collection = open("1752570123", "https://maps.example/");
  host.emit("1752570123", "call-event", "x");
  host.emit("nobody", "call-event", "y");
  // The close comes after the emit and before the pump, so the queued event finds its window gone
  // at delivery and must be dropped quietly.
  collection.close();
  backend.pump();
  EXPECT_EQ(backend.window("1752570123"), nullptr);
  EXPECT_TRUE(main_window().calls.empty());

  main_window().close();
  host.emit("main", "call-event", "z");
  backend.pump();
  EXPECT_TRUE(backend.windows.empty());
}

TEST_F(CoreTest, TheMainPagesDownloadsAreItsExportsAndASitesAreToldInItsOwnWindow) {
  auto& collection = open("1752570123", "https://maps.example/");
  // The fields are the window's label, the suggested name, the saved path and the error, if there
  // is one.
  events().download_finished({"1752570123", "site.csv", "/home/u/Downloads/site.csv", std::nullopt});
  events().download_finished({"1752570123", "big.zip", "", "disk full"});
  // The saved path carries a number that the suggestion lacks, and the page must be told the path
  // really used.
  events().download_finished({"main", "1752570123000.xlsx", "/home/u/Downloads/1752570123000 (1).xlsx", std::nullopt});
  // An empty label matches no window, so this download is reported nowhere.
  events().download_finished({"", "unknown.csv", "/home/u/Downloads/unknown.csv", std::nullopt});
  // The error decides even though a path is given: the event says false and carries the suggested
  // name instead of the path.
  events().download_finished({"main", "a.csv", "/home/u/Downloads/a.csv", "disk full"});
  backend.pump();
  EXPECT_TRUE(collection.calls.empty());
  EXPECT_EQ(collection.notices,
            (std::vector<std::string>{"已下载到 /home/u/Downloads/site.csv", "下载失败: big.zip: disk full"}));
  EXPECT_TRUE(main_window().notices.empty());
  auto lists = delivered(main_window());
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0], json::parse(R"([
    ["download-done", {"ok": true, "file": "/home/u/Downloads/1752570123000 (1).xlsx"}],
    ["download-done", {"ok": false, "file": "a.csv", "error": "disk full"}]])"));
}

TEST_F(CoreTest, TheMainPageIsReloadedWhenItsWebProcessEndsAndItsRestoreSaysSo) {
  auto& collection = open("1752570123", "https://maps.example/");
  events().web_process_ended("1752570123", "crashed");
  // A single load means that the collection window was left as it was; the reload is for the main
  // page alone.
  EXPECT_EQ(collection.loaded, std::vector<std::string>{"https://maps.example/"});
  events().web_process_ended("main", "crashed");
  EXPECT_EQ(main_window().loaded, std::vector<std::string>(2, std::string(identity::main_page_url)));

  // Waits for the JSON text that a restore hands to its second callback and picks the flag out of
  // it.
  auto recovered = [&] {
    std::promise<std::string> text;
    host.records().restore([](std::int64_t) {}, [&](std::string json_text) { text.set_value(std::move(json_text)); });
    return json::parse(text.get_future().get()).at("recovered");
  };
  // The first restore after the reload reports the recovery and uses it up, so a later one reads
  // false.
  EXPECT_EQ(recovered(), true);
  EXPECT_EQ(recovered(), false);
}

TEST_F(CoreTest, ALoadIsHandedToTheWindowsOwnHandlerOnly) {
  // Writes through the page it is given, so the recording shows both the order of the phases and
  // the window they were handed to.
  struct Recorder final : PageLoadHandler {
    void started(const std::string& uri, PageView& page) override { page.evaluate("started " + uri, {}); }
    void finished(const std::string& uri, PageView& page) override { page.evaluate("finished " + uri, {}); }
  };
  host.open_window({"1752570123", "t", "https://maps.example/", 800, 600, std::make_shared<Recorder>()},
                   Reply([](Outcome) {}));
  events().load_changed("1752570123", LoadPhase::started, "https://maps.example/");
  events().load_changed("1752570123", LoadPhase::finished, "https://maps.example/");
  // The main window has no such handler, and its load must not end up with the collection's.
  events().load_changed("main", LoadPhase::finished, "tovrello://app/index.html");
  EXPECT_EQ(backend.window("1752570123")->evaluated,
            (std::vector<std::string>{"started https://maps.example/", "finished https://maps.example/"}));
  EXPECT_TRUE(main_window().evaluated.empty());
}

TEST_F(CoreTest, ASecondWindowWithATakenLabelIsRefusedWithTheLabel) {
  open("1752570123", "https://maps.example/");
  // Stays empty unless the reply is called. Nothing is pumped before it is read, so the refusal
  // has to come during open_window() itself.
  std::optional<Outcome> second;
  host.open_window({"1752570123", "t", "https://other.example/", 800, 600, nullptr},
                   Reply([&](Outcome outcome) { second = outcome; }));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->error, "a window labelled 1752570123 already exists");
  // The window that already holds the label keeps its page: the refused address was never loaded
  // in it.
  EXPECT_EQ(backend.window("1752570123")->loaded, std::vector<std::string>{"https://maps.example/"});
}

// The exit policy, over whole runs.
AssetTable page_tree(bool with_index) {
  // The data and both arrays are static, so they stay valid for a returned table that refers to
  // them.
  static const std::string compressed = [] {
    std::string page = "<!doctype html>";
    // The buffer starts at the largest size the compressor can need and is then cut to what it
    // wrote. The compression runs before the resize, since it is the argument.
    std::string out(ZSTD_compressBound(page.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), page.data(), page.size(), 1));
    return out;
  }();
  static const EmbeddedFile index[] = {{"/index.html", compressed}};
  // A tree without /index.html, for the start that has to fail.
  static const EmbeddedFile other[] = {{"/other.html", compressed}};
  return with_index ? AssetTable(index) : AssetTable(other);
}

struct ExitCase {
  const char* name;
  std::function<void(Host&, RecordingBackend&)> while_running;
  int status;
};

// Does not use CoreTest, because these cases need the real run() from start to finish and its
// return value.
class ExitPolicy : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitPolicy, EndsWithTheRightStatus) {
  RecordingBackend backend;
  RecordTable records{{}};
  Host host(backend, table, records);
  // The callback runs once the program is up, so each case acts on a live main window.
  int status = host.run(page_tree(true), [&](Host& running) { GetParam().while_running(running, backend); });
  EXPECT_EQ(status, GetParam().status);
  EXPECT_TRUE(backend.windows.empty());
  // At least one, not exactly one: a case may lead to more than one quit request.
  EXPECT_GE(backend.quit_calls, 1);
}

void open_collection(Host& host) {
  host.open_window({"1752570123", "t", "https://maps.example/", 800, 600, nullptr}, Reply([](Outcome) {}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitPolicy,
    ::testing::Values(ExitCase{"LastWindowClosed",
                               [](Host& host, RecordingBackend& backend) {
                                 open_collection(host);
                                 // Closing the main window first shows that the program ends with
                                 // the last window and not with the main one.
                                 backend.window("main")->close();
                                 // The collection window keeps the program running.
                                 EXPECT_EQ(backend.quit_calls, 0);
                                 backend.window("1752570123")->close();
                               },
                               0},
                      // The page goes with its window: a call after the exit in the same message is not made.
                      ExitCase{"ExitAppClosesEveryWindow",
                               [](Host& host, RecordingBackend& backend) {
                                 open_collection(host);
                                 auto answer = std::make_shared<RecordingAnswer>();
                                 static_cast<BackendEvents&>(host).message(
                                     "main", std::nullopt,
                                     bridge_message(backend.window("main")->token(),
                                                    json::parse(R"([{"id": 1, "invoke": "exit_with_three"},
                                                                    {"id": 2, "invoke": "hold"}])")),
                                     answer);
                                 // The second call would have put its reply into the list, so an
                                 // empty list proves that the host stopped after the exit.
                                 EXPECT_TRUE(held_calls.empty());
                               },
                               3},
                      ExitCase{"FirstExitWins",
                               [](Host& host, RecordingBackend&) {
                                 host.exit(7);
                                 // The later status must not replace the first, or a cleanup path
                                 // that exits with 0 could hide a failure.
                                 host.exit(0);
                               },
                               7},
                      ExitCase{"ExitFromAWorker",
                               [](Host& host, RecordingBackend&) { host.run_task([&host] { host.exit(2); }); }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, FailsWith101WithoutTheEntryDocumentOrTheToolkit) {
  RecordingBackend backend;
  RecordTable records{{}};
  Host host(backend, table, records);
  EXPECT_EQ(host.run(page_tree(false)), 101);
  // The missing entry document is noticed before any window is opened.
  EXPECT_TRUE(backend.windows.empty());

  RecordingBackend broken;
  // Makes the backend's own run fail although the page tree is complete, so the 101 below can only
  // come from the toolkit.
  broken.run_failure = "cannot open the display";
  Host other(broken, table, records);
  EXPECT_EQ(other.run(page_tree(true)), 101);
}

}  // namespace
