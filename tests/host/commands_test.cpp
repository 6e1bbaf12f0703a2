// The page commands through the real command table against a recording
// backend and a real records store in a scratch folder: which checks come
// first, where the relay goes, what the store keeps, and that refused calls
// start nothing.
#include "app/identity.hpp"
#include "commands/collection_window.hpp"
#include "commands/command_table.hpp"
#include "commands/email_domains.hpp"
#include "recording_backend.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

using nlohmann::json;
using namespace tovrello;
using namespace tovrello::testing;

namespace {

// The label of the second window each test starts with; all digits, like the labels
// create_window_with_js gives.
constexpr const char* collection = "1752570123";

// A folder of its own for the store, removed with it.
struct ScratchFolder {
  ScratchFolder() {
    // mkdtemp writes the folder's final name over the X's, so the pattern has to be a string of
    // our own that can be changed; the result is copied into path.
    auto pattern = (std::filesystem::temp_directory_path() / "tovrello-commands-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// Runs page commands as a page would, through messages to the host, and looks at what the backend
// recorded. After the constructor two windows are open, "main" and the collection window, which is
// the 2 that tests compare with windows.size().
class Commands : public ::testing::Test {
 protected:
  // Without a store, RecordTable gets an empty OpenedStore, and the run has to manage without a
  // records store of its own.
  explicit Commands(bool with_store = true)
      : records(with_store ? store::open_store(folder.path) : store::OpenedStore{}) {
    backend.attach(host);
    events().started();
    host.open_window({collection, "t", "https://maps.example/", 800, 600, nullptr}, Reply([](Outcome) {}));
  }

  // The run's domain checks report to this host.
  ~Commands() override { stop_email_domain_checks(); }

  BackendEvents& events() { return host; }

  // Invokes `command` from the top page of window `label` and waits for the answer.
  RecordingAnswer::Settlement call(const std::string& label, const char* command, json args) {
    // Each call comes from a new document that carries the window's current token, so id 1 can be
    // used again every time.
    PageDocument page(backend, events(), label, backend.window(label)->token());
    page.post(json::array({{{"id", 1}, {"invoke", command}, {"args", std::move(args)}}}));
    EXPECT_TRUE(page.settle());
    return page.outcomes[1];
  }

  // One script call can carry several events as a JSON array; they are joined into one list in the
  // order they were delivered.
  std::vector<json> events_delivered_to(const std::string& label) {
    std::vector<json> events;
    for (const auto& call : backend.window(label)->calls)
      for (const auto& event : json::parse(call.argument)) events.push_back(event);
    return events;
  }

  // A refusal's text is not JSON, so the parse throws and the test fails here instead of going on
  // with a wrong value.
  json restore() { return json::parse(call("main", "table_restore", json::object()).text); }
  json rows(int first, int count) {
    return json::parse(call("main", "table_rows", {{"first", first}, {"count", count}}).text);
  }

  // The order of these members matters. The store opens in the folder, and the host refers to the
  // backend and the records, so each comes after what it needs. Destruction runs the other way:
  // the host goes first, then the records, and only then is the folder removed.
  RecordingBackend backend;
  ScratchFolder folder;
  RecordTable records;
  Host host{backend, command_table(), records};
};

class WithoutStore : public Commands {
 protected:
  WithoutStore() : Commands(false) {}
};

// The arguments of table_append for a row with this id key and name; the
// other fields are absent.
json append_args(const std::string& key, json name, json handled = json::array()) {
  // The list follows store::row_fields, so the name lands at its own position and the count of
  // values is the one table_append asks for.
  json values = json::array();
  for (auto field : store::row_fields) values.push_back(std::string(field) == "name" ? name : nullptr);
  // The place number is the same for every row, so a second row with another key counts as a
  // duplicate of the first.
  return {{"key", key},
          {"values", values},
          {"numbers", json::array({json::array({"+4930123456", "FIXED_LINE"})})},
          {"placeNumbers", json::array({"+4930123456"})},
          {"name", ""},
          {"place", json::array()},
          {"handled", handled}};
}

// The quote in the payload shows that it is escaped on its way into the event. The 1 after the
// payload is the relay's sequence number in the store, the same number that table_restore lists as
// "seq".
TEST_F(Commands, RelaysFromAnyWindowToMainOnly) {
  auto outcome = call(collection, "call_main_window_js", {{"payload", "a\"b"}});
  EXPECT_EQ(outcome.kind, "value");
  EXPECT_EQ(outcome.text, "null");
  EXPECT_EQ(events_delivered_to("main"), std::vector<json>{json::array({"call-event", "a\"b", 1})});
  EXPECT_TRUE(events_delivered_to(collection).empty());
}

// Relays come one message each, as from a page that awaits each relay, and
// many in one message, as from a page that does not.
TEST_F(Commands, RelaysKeepTheirOrderInTheMainPageAndTheStore) {
  constexpr int relays = 200;
  auto relay = [](int i) {
    return json{{"id", i + 1}, {"invoke", "call_main_window_js"}, {"args", {{"payload", std::to_string(i)}}}};
  };
  PageDocument page(backend, events(), collection, backend.window(collection)->token());
  // Relays 0 to 99 go out as 100 messages with ids 1 to 100; relays 100 to 199 follow in a single
  // message with ids 101 to 200.
  for (int i = 0; i < relays / 2; ++i) page.post(json::array({relay(i)}));
  json rest = json::array();
  for (int i = relays / 2; i < relays; ++i) rest.push_back(relay(i));
  page.post(rest);
  ASSERT_TRUE(page.settle());

  std::vector<json> expected, journaled;
  // The store is new, so relay i gets sequence number i + 1, both in its event and in the stored
  // list.
  for (int i = 0; i < relays; ++i) {
    expected.push_back(json::array({"call-event", std::to_string(i), i + 1}));
    journaled.push_back({{"seq", i + 1}, {"payload", std::to_string(i)}});
  }
  for (const auto& [id, outcome] : page.outcomes) EXPECT_EQ(outcome.text, "null") << id;
  EXPECT_EQ(events_delivered_to("main"), expected);
  EXPECT_EQ(restore().at("relays"), json(journaled));
}

TEST_F(Commands, ARelayWithoutAMainWindowStillResolves) {
  // With no main window there is nobody to deliver to, but the relay can still be saved, and that
  // is enough for the call to resolve.
  backend.window("main")->close();
  auto outcome = call(collection, "call_main_window_js", {{"payload", "x"}});
  EXPECT_EQ(outcome.kind, "value");
  EXPECT_TRUE(events_delivered_to(collection).empty());
}

TEST_F(Commands, ARefusedRelayEmitsNothing) {
  auto outcome = call("main", "call_main_window_js", {{"payload", 5}});
  EXPECT_EQ(outcome.kind, "error");
  EXPECT_EQ(outcome.text, "argument \"payload\" of call_main_window_js must be text");
  // Pending work is run first, so that an event sent late would show up; without this the empty
  // list would prove little.
  backend.pump();
  EXPECT_TRUE(events_delivered_to("main").empty());
}

TEST_F(Commands, RefusalComesBeforeTheArgumentRules) {
  // The empty arguments would also break the rules of commands such as http_get. Getting the
  // refusal text for each shows that the sender's rights are checked before the arguments are
  // read.
  for (auto command : {"create_window_with_js", "http_get", "get_app_version", "open_in_browser", "exit_app",
                       "table_restore", "table_append", "table_seen", "table_rows", "table_clear", "relays_handled",
                       "check_email_domains", "export_table"}) {
    auto outcome = call(collection, command, json::object());
    EXPECT_EQ(outcome.text, std::string(command) + " is not allowed in this page");
  }
  // Nothing was started either: still the two windows from the fixture, no address opened and no
  // quit.
  EXPECT_EQ(backend.windows.size(), 2u);
  EXPECT_TRUE(backend.opened.empty());
  EXPECT_EQ(backend.quit_calls, 0);
}

TEST_F(Commands, OpensACollectionWindowWithItsOwnLoader) {
  auto outcome = call("main", "create_window_with_js",
                      {{"title", "Maps"}, {"url", "https://maps.example/"}, {"script", "x=1"}, {"fetchhook", true}});
  ASSERT_EQ(outcome.kind, "value") << outcome.text;
  // The command chooses the label itself, so the new window is found as the one that is neither of
  // the two known ones.
  RecordingWindow* window = nullptr;
  for (auto& [label, open] : backend.windows)
    if (label != "main" && label != collection) window = open;
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->options.label.size() >= 10 &&
              window->options.label.find_first_not_of("0123456789") == std::string::npos);
  EXPECT_EQ(window->options.title, "Maps");
  EXPECT_EQ(window->loaded, std::vector<std::string>{"https://maps.example/"});
  EXPECT_EQ(window->options.width, 800);
  EXPECT_EQ(window->options.height, 600);

  // The page's own script must come after the fetch hook, since it may depend on the hook being in
  // place. Both are evaluated once over the two load phases.
  events().load_changed(window->options.label, LoadPhase::started, "https://maps.example/");
  events().load_changed(window->options.label, LoadPhase::finished, "https://maps.example/");
  EXPECT_EQ(window->evaluated, (std::vector<std::string>{std::string(fetch_hook_script), "x=1"}));
}

// "maps.example" has no scheme. The window count shows that the address is checked before a window
// is opened.
TEST_F(Commands, ACollectionWindowNeedsAnAbsoluteAddress) {
  auto outcome = call("main", "create_window_with_js",
                      {{"title", "Maps"}, {"url", "maps.example"}, {"script", ""}, {"fetchhook", false}});
  EXPECT_EQ(outcome.kind, "error");
  EXPECT_EQ(outcome.text, "create_window_with_js: not an absolute address: maps.example");
  EXPECT_EQ(backend.windows.size(), 2u);
}

TEST_F(Commands, FacilitiesOfTheMainPage) {
  // Answers are JSON text, so the version is compared in its quoted form.
  EXPECT_EQ(call("main", "get_app_version", json::object()).text, json(identity::version).dump());
  EXPECT_EQ(call("main", "open_in_browser", {{"url", "mailto:a@b.c"}}).kind, "value");
  auto refused = call("main", "open_in_browser", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused.text, "open_in_browser refuses the address file:///etc/passwd");
  // Only the mailto address reached the backend; the file address was turned down before it.
  EXPECT_EQ(backend.opened, std::vector<std::string>{"mailto:a@b.c"});
  // The page goes with its window: no answer comes.
  events().message("main", std::nullopt,
                   bridge_message(backend.window("main")->token(),
                                  json::array({{{"id", 1}, {"invoke", "exit_app"}, {"args", {{"code", 3}}}}})),
                   std::make_shared<RecordingAnswer>());
  backend.pump();
  EXPECT_TRUE(backend.windows.empty());
  EXPECT_GE(backend.quit_calls, 1);
}

// Domains that no DNS name can hold are answered without the network; the
// look-ups themselves are tested in tests/mail against a DNS server.
TEST_F(Commands, EmailDomainChecksSettleAtOnceAndReportByEvent) {
  // 5000 characters is far over the 63 that a DNS label may have; the other two domains fail for
  // being empty and for having an empty label between two dots.
  const std::string long_domain(5000, 'a');
  auto outcome = call("main", "check_email_domains", {{"domains", {"", "a..b", long_domain}}});
  EXPECT_EQ(outcome.kind, "value") << outcome.text;
  std::vector<json> results;
  // The results may be spread over several events, and events_delivered_to gives the whole history
  // each time, so the list is rebuilt from nothing on every try; adding to it would count results
  // twice.
  EXPECT_TRUE(backend.pump_until([&] {
    results.clear();
    for (const auto& event : events_delivered_to("main"))
      if (event.at(0) == email_domain_checks_event)
        for (const auto& result : event.at(1).at("results")) results.push_back(result);
    return results.size() >= 3;
  }));
  EXPECT_EQ(results,
            (std::vector<json>{{"", "does-not-exist"}, {"a..b", "does-not-exist"}, {long_domain, "does-not-exist"}}));
  // Three entries give two results: the blank one is passed over, while "y@" has an empty domain
  // and is reported like "a..b".
  EXPECT_EQ(email_check_column("x@a..b, ,y@"), "域名不存在,域名不存在");

  // The three cases are no list at all, a text where a list belongs, and a list with a number in
  // it.
  for (const auto& args : {json::object(), json{{"domains", "a.test"}}, json{{"domains", {"a.test", 1}}}})
    EXPECT_EQ(call("main", "check_email_domains", args).kind, "error") << args;
}

TEST_F(Commands, AnExportThatCannotBeWrittenRejectsWithTheReasonAndLeavesNoFile) {
  auto refused = call("main", "export_table", {{"format", "pdf"}, {"extraColumns", false}, {"mergeDuplicates", false}});
  EXPECT_EQ(refused.text, "argument \"format\" of export_table must be \"xlsx\" or \"csv\"");
  EXPECT_EQ(call("main", "export_table", {{"format", "csv"}}).text,
            "argument \"extraColumns\" of export_table is missing");

  // The download folder cannot be made: a file stands where it should be.
  ScratchFolder downloads;
  // A regular file stands in the middle of the path, so making the folder fails whatever rights
  // the test runs with.
  std::ofstream(downloads.path / "file") << "x";
  backend.downloads = downloads.path / "file" / "Downloads";
  auto failed = call("main", "export_table", {{"format", "csv"}, {"extraColumns", false}, {"mergeDuplicates", false}});
  EXPECT_EQ(failed.kind, "error");
  EXPECT_FALSE(failed.text.empty());
  // The one entry left is the file made above, so the failed export left nothing beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path), {}), 1);
}

TEST_F(Commands, ARelayStaysInTheStoreUntilItsRowIsAppendedOrItIsReportedHandled) {
  for (auto payload : {"first", "second", "third"}) call(collection, "call_main_window_js", {{"payload", payload}});
  auto restored = restore();
  EXPECT_EQ(restored.at("relays"),
            json::parse(R"([{"seq":1,"payload":"first"},{"seq":2,"payload":"second"},{"seq":3,"payload":"third"}])"));
  EXPECT_EQ(restored.at("count"), 0);
  EXPECT_EQ(restored.at("kept"), true);

  // The append names relay 1 as handled, so storing the row and dropping its relay take a single
  // call. Relay 2 is then dropped without a row, and relay 3 is left.
  auto appended = call("main", "table_append", append_args("#a", "Café \"A\"", {1}));
  ASSERT_EQ(appended.kind, "value") << appended.text;
  EXPECT_EQ(json::parse(appended.text), json::parse(R"({"no":1,"duplicateOf":null})"));
  EXPECT_EQ(call("main", "relays_handled", {{"seqs", {2}}}).kind, "value");
  restored = restore();
  EXPECT_EQ(restored.at("count"), 1);
  EXPECT_EQ(restored.at("relays"), json::parse(R"([{"seq":3,"payload":"third"}])"));
  auto row = rows(1, 10).at(0);
  // A row starts with its number, followed by its fields from index 1. The phone numbers come
  // after the last field, number first and then kind, hence the + 1 and + 2.
  EXPECT_EQ(row.at(0), 1);
  EXPECT_EQ(row.at(5), "Café \"A\"");
  EXPECT_EQ(row.at(store::row_field_count + 1), "+4930123456");
  EXPECT_EQ(row.at(store::row_field_count + 2), "FIXED_LINE");
}

// The page checks ids early, but only the store's check counts: it numbers
// the row in the same step, in the order the appends came.
TEST_F(Commands, AnAppendChecksTheIdKeyAndNumbersTheRowAtOnce) {
  restore();
  EXPECT_EQ(call("main", "table_seen", {{"key", "#a"}}).text, "false");
  EXPECT_EQ(json::parse(call("main", "table_append", append_args("#a", "A")).text).at("no"), 1);
  EXPECT_EQ(call("main", "table_seen", {{"key", "#a"}}).text, "true");
  // The key "#a" is already stored, so the append is no error but gives a null number, and the
  // other name is not kept.
  auto again = json::parse(call("main", "table_append", append_args("#a", "other")).text);
  EXPECT_EQ(again.at("no"), nullptr);
  // Same place number: a duplicate of row 1.
  EXPECT_EQ(json::parse(call("main", "table_append", append_args("#b", "B")).text),
            json::parse(R"({"no":2,"duplicateOf":1})"));
  // Five rows are asked for from row 2 on, but only row 2 exists: the refused append used up no
  // number.
  EXPECT_EQ(rows(2, 5).size(), 1u);
  // Clearing forgets the keys, the place numbers and the count together: "#b" is accepted again,
  // as row 1 and no longer as a duplicate.
  EXPECT_EQ(call("main", "table_clear", json::object()).kind, "value");
  EXPECT_EQ(json::parse(call("main", "table_append", append_args("#b", "B")).text),
            json::parse(R"({"no":1,"duplicateOf":null})"));
  backend.pump();
  std::vector<json> changes;
  for (const auto& event : events_delivered_to("main"))
    if (event.at(0) == "rows-changed") changes.push_back(event.at(1).at("count"));
  ASSERT_FALSE(changes.empty());
  // Only the last reported count is compared, so the test does not depend on how many change
  // events came before it.
  EXPECT_EQ(changes.back(), 1);
}

TEST_F(Commands, AnAppendThatBreaksTheRulesIsRefusedAndAppendsNothing) {
  restore();
  // Starts from arguments that would be accepted and spoils one of them, so the error can only
  // come from that key.
  auto with = [](const char* key, json value) {
    auto args = append_args("#a", "A");
    args[key] = std::move(value);
    return args;
  };
  // The second and third cases tell two rules about "values" apart: one text is too few, while 19
  // booleans are the right count of the wrong type.
  const std::pair<json, std::string> cases[] = {
      {with("key", nullptr), "argument \"key\" of table_append must be text"},
      {with("values", json::array({"a"})), "argument \"values\" of table_append must hold 19 values"},
      {with("values", json(std::vector<json>(19, true))),
       "argument \"values\" of table_append must hold texts, numbers and nulls"},
      {with("numbers", {"+1"}), "argument \"numbers\" of table_append must hold [number, kind] text pairs"},
      {with("placeNumbers", {1}), "argument \"placeNumbers\" of table_append must hold texts"},
      {with("place", {1, 2, 3}), "argument \"place\" of table_append must be [lat, lng] or []"},
      {with("handled", {1, 2}), "argument \"handled\" of table_append must be [seq] or []"},
  };
  for (const auto& [args, text] : cases) {
    auto outcome = call("main", "table_append", args);
    EXPECT_EQ(outcome.kind, "error") << args.dump();
    EXPECT_EQ(outcome.text, text);
  }
  EXPECT_EQ(call("main", "table_rows", {{"first", 1}, {"count", -1}}).kind, "error");
  // No row came from the refused appends, although all but one of their arguments were fine.
  EXPECT_EQ(restore().at("count"), 0);
}

// The table still works for the run, on a scratch store, and can be exported.
TEST_F(WithoutStore, ARelayIsDeliveredButNotResolved) {
  // The relay reaches the main page but is not saved, so the sender gets an error that says both.
  // Its event has no third element, as there is no store to give it a sequence number.
  auto outcome = call(collection, "call_main_window_js", {{"payload", "x"}});
  EXPECT_EQ(outcome.kind, "error");
  EXPECT_EQ(outcome.text, "delivered, but not saved in the records store: this run keeps no records store");
  EXPECT_EQ(events_delivered_to("main"), std::vector<json>{json::array({"call-event", "x"})});
  auto restored = restore();
  // "kept" tells the page that its rows will not outlast the run; appending, reading and exporting
  // work all the same.
  EXPECT_EQ(restored.at("kept"), false);
  EXPECT_EQ(json::parse(call("main", "table_append", append_args("#a", "A")).text).at("no"), 1);
  EXPECT_EQ(rows(1, 10).size(), 1u);
  ScratchFolder downloads;
  backend.downloads = downloads.path;
  auto exported =
      call("main", "export_table", {{"format", "csv"}, {"extraColumns", false}, {"mergeDuplicates", false}});
  EXPECT_EQ(exported.kind, "value") << exported.text;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path), {}), 1);
}

TEST(RecordTableNotice, IsToldAtTheFirstRestoreOfTheRunOnly) {
  ScratchFolder folder;
  auto opened = store::open_store(folder.path);
  // The notice is put in by hand, so no second instance has to run; its path is only passed on as
  // text and need not exist.
  opened.notice = store::Notice{store::Notice::Kind::other_instance, "/data/journal-2.sqlite3", ""};
  RecordTable records(std::move(opened));
  auto notice = [&] {
    std::promise<std::string> text;
    // The answer comes through a callback that refers to the local promise; get() waits for it, so
    // the promise is still there when it is set.
    records.restore([](std::int64_t) {}, [&](std::string json_text) { text.set_value(std::move(json_text)); });
    return json::parse(text.get_future().get()).at("notice");
  };
  EXPECT_EQ(notice(), json::parse(R"({"kind":"other_instance","file":"/data/journal-2.sqlite3","reason":""})"));
  // The first restore used the notice up, so a page that is loaded again in the same run is not
  // told twice.
  EXPECT_EQ(notice(), nullptr);
}

}  // namespace
