// The page commands through the real command table against a recording
// backend and a real record journal in a scratch folder: which checks come
// first, where the relay goes, what the journal keeps, and that refused calls
// start nothing.
#include "app/identity.hpp"
#include "commands/collection_window.hpp"
#include "commands/command_table.hpp"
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

constexpr const char* collection = "1752570123";

// A folder of its own for the journal, removed with it.
struct ScratchFolder {
  ScratchFolder() {
    auto pattern = (std::filesystem::temp_directory_path() / "tovrello-commands-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

class Commands : public ::testing::Test {
 protected:
  explicit Commands(bool with_journal = true)
      : journal(with_journal ? journal::open_journal(folder.path) : journal::OpenedJournal{}) {
    backend.attach(host);
    events().started();
    host.open_window({collection, "t", "https://maps.example/", 800, 600, nullptr}, Reply([](Outcome) {}));
  }

  BackendEvents& events() { return host; }

  // Invokes `command` from the top page of window `label` and waits for the answer.
  RecordingAnswer::Settlement call(const std::string& label, const char* command, json args) {
    PageDocument page(backend, events(), label, backend.window(label)->token());
    page.post(json::array({{{"id", 1}, {"invoke", command}, {"args", std::move(args)}}}));
    EXPECT_TRUE(page.settle());
    return page.outcomes[1];
  }

  std::vector<json> events_delivered_to(const std::string& label) {
    std::vector<json> events;
    for (const auto& call : backend.window(label)->calls)
      for (const auto& event : json::parse(call.argument)) events.push_back(event);
    return events;
  }

  json restore() { return json::parse(call("main", "journal_restore", json::object()).text); }

  RecordingBackend backend;
  ScratchFolder folder;
  RecordJournal journal;
  Host host{backend, command_table(), journal};
};

class WithoutJournal : public Commands {
 protected:
  WithoutJournal() : Commands(false) {}
};

TEST_F(Commands, RelaysFromAnyWindowToMainOnly) {
  auto outcome = call(collection, "call_main_window_js", {{"payload", "a\"b"}});
  EXPECT_EQ(outcome.kind, "value");
  EXPECT_EQ(outcome.text, "null");
  EXPECT_EQ(events_delivered_to("main"), std::vector<json>{json::array({"call-event", "a\"b", 1})});
  EXPECT_TRUE(events_delivered_to(collection).empty());
}

// Relays come one message each, as from a page that awaits each relay, and
// many in one message, as from a page that does not.
TEST_F(Commands, RelaysKeepTheirOrderInTheMainPageAndTheJournal) {
  constexpr int relays = 200;
  auto relay = [](int i) {
    return json{{"id", i + 1}, {"invoke", "call_main_window_js"}, {"args", {{"payload", std::to_string(i)}}}};
  };
  PageDocument page(backend, events(), collection, backend.window(collection)->token());
  for (int i = 0; i < relays / 2; ++i) page.post(json::array({relay(i)}));
  json rest = json::array();
  for (int i = relays / 2; i < relays; ++i) rest.push_back(relay(i));
  page.post(rest);
  ASSERT_TRUE(page.settle());

  std::vector<json> expected, journaled;
  for (int i = 0; i < relays; ++i) {
    expected.push_back(json::array({"call-event", std::to_string(i), i + 1}));
    journaled.push_back({{"seq", i + 1}, {"payload", std::to_string(i)}});
  }
  for (const auto& [id, outcome] : page.outcomes) EXPECT_EQ(outcome.text, "null") << id;
  EXPECT_EQ(events_delivered_to("main"), expected);
  EXPECT_EQ(restore().at("relays"), json(journaled));
}

TEST_F(Commands, ARelayWithoutAMainWindowStillResolves) {
  backend.window("main")->close();
  auto outcome = call(collection, "call_main_window_js", {{"payload", "x"}});
  EXPECT_EQ(outcome.kind, "value");
  EXPECT_TRUE(events_delivered_to(collection).empty());
}

TEST_F(Commands, ARefusedRelayEmitsNothing) {
  auto outcome = call("main", "call_main_window_js", {{"payload", 5}});
  EXPECT_EQ(outcome.kind, "error");
  EXPECT_EQ(outcome.text, "argument \"payload\" of call_main_window_js must be text");
  backend.pump();
  EXPECT_TRUE(events_delivered_to("main").empty());
}

TEST_F(Commands, RefusalComesBeforeTheArgumentRules) {
  for (auto command : {"create_window_with_js", "http_get", "get_app_version", "open_in_browser", "exit_app",
                       "journal_report", "journal_restore", "export_table"}) {
    auto outcome = call(collection, command, json::object());
    EXPECT_EQ(outcome.text, std::string(command) + " is not allowed in this page");
  }
  EXPECT_EQ(backend.windows.size(), 2u);
  EXPECT_TRUE(backend.opened.empty());
  EXPECT_EQ(backend.quit_calls, 0);
}

TEST_F(Commands, OpensACollectionWindowWithItsOwnLoader) {
  auto outcome = call("main", "create_window_with_js",
                      {{"title", "Maps"}, {"url", "https://maps.example/"}, {"script", "x=1"}, {"fetchhook", true}});
  ASSERT_EQ(outcome.kind, "value") << outcome.text;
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

  events().load_changed(window->options.label, LoadPhase::started, "https://maps.example/");
  events().load_changed(window->options.label, LoadPhase::finished, "https://maps.example/");
  EXPECT_EQ(window->evaluated, (std::vector<std::string>{std::string(fetch_hook_script), "x=1"}));
}

TEST_F(Commands, ACollectionWindowNeedsAnAbsoluteAddress) {
  auto outcome = call("main", "create_window_with_js",
                      {{"title", "Maps"}, {"url", "maps.example"}, {"script", ""}, {"fetchhook", false}});
  EXPECT_EQ(outcome.kind, "error");
  EXPECT_EQ(outcome.text, "create_window_with_js: not an absolute address: maps.example");
  EXPECT_EQ(backend.windows.size(), 2u);
}

TEST_F(Commands, FacilitiesOfTheMainPage) {
  EXPECT_EQ(call("main", "get_app_version", json::object()).text, json(identity::version).dump());
  EXPECT_EQ(call("main", "open_in_browser", {{"url", "mailto:a@b.c"}}).kind, "value");
  auto refused = call("main", "open_in_browser", {{"url", "file:///etc/passwd"}});
  EXPECT_EQ(refused.text, "open_in_browser refuses the address file:///etc/passwd");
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

TEST_F(Commands, AnExportThatCannotBeWrittenRejectsWithTheReasonAndLeavesNoFile) {
  auto refused = call("main", "export_table", {{"format", "pdf"}, {"extraColumns", false}, {"mergeDuplicates", false}});
  EXPECT_EQ(refused.text, "argument \"format\" of export_table must be \"xlsx\" or \"csv\"");
  EXPECT_EQ(call("main", "export_table", {{"format", "csv"}}).text,
            "argument \"extraColumns\" of export_table is missing");

  // The download folder cannot be made: a file stands where it should be.
  ScratchFolder downloads;
  std::ofstream(downloads.path / "file") << "x";
  backend.downloads = downloads.path / "file" / "Downloads";
  auto failed = call("main", "export_table", {{"format", "csv"}, {"extraColumns", false}, {"mergeDuplicates", false}});
  EXPECT_EQ(failed.kind, "error");
  EXPECT_FALSE(failed.text.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads.path), {}), 1);
}

TEST_F(Commands, ARelayStaysInTheJournalUntilTheMainPageReportsItHandled) {
  call(collection, "call_main_window_js", {{"payload", "first"}});
  call(collection, "call_main_window_js", {{"payload", "second"}});
  auto restored = restore();
  EXPECT_EQ(restored.at("relays"), json::parse(R"([{"seq":1,"payload":"first"},{"seq":2,"payload":"second"}])"));
  EXPECT_EQ(restored.at("rows"), json::array());
  EXPECT_EQ(restored.at("kept"), true);

  auto reported =
      call("main", "journal_report", {{"cleared", false}, {"rows", {{1, R"({"no":1,"id":"a"})"}}}, {"handled", {1}}});
  ASSERT_EQ(reported.kind, "value") << reported.text;
  restored = restore();
  EXPECT_EQ(restored.at("rows"), json::parse(R"([{"no":1,"id":"a"}])"));
  EXPECT_EQ(restored.at("relays"), json::parse(R"([{"seq":2,"payload":"second"}])"));
}

TEST_F(Commands, AReportThatBreaksTheRulesIsRefusedWhole) {
  const json bad_reports[] = {
      {{"cleared", false}, {"rows", "x"}, {"handled", json::array()}},
      {{"cleared", false}, {"rows", {{1}}}, {"handled", json::array()}},
      {{"cleared", false}, {"rows", {{"1", "{}"}}}, {"handled", json::array()}},
      {{"cleared", false}, {"rows", {{1, "{}"}, {2, "{not json"}}}, {"handled", json::array()}},
      {{"cleared", true}, {"rows", json::array()}, {"handled", {"1"}}},
      {{"rows", json::array()}, {"handled", json::array()}},
  };
  call("main", "journal_report", {{"cleared", false}, {"rows", {{1, "{}"}}}, {"handled", json::array()}});
  for (const auto& report : bad_reports) {
    auto outcome = call("main", "journal_report", report);
    EXPECT_EQ(outcome.kind, "error") << report.dump();
    EXPECT_NE(outcome.text.find("journal"), std::string::npos) << outcome.text;
  }
  EXPECT_EQ(restore().at("rows"), json::parse("[{}]"));
}

TEST_F(WithoutJournal, ARelayIsDeliveredButNotResolvedAndThePageKeepsNothing) {
  auto outcome = call(collection, "call_main_window_js", {{"payload", "x"}});
  EXPECT_EQ(outcome.kind, "error");
  EXPECT_EQ(outcome.text, "delivered, but not saved in the record journal: this run keeps no record journal");
  EXPECT_EQ(events_delivered_to("main"), std::vector<json>{json::array({"call-event", "x"})});
  auto restored = restore();
  EXPECT_EQ(restored.at("kept"), false);
  EXPECT_EQ(
      call("main", "journal_report", {{"cleared", true}, {"rows", json::array()}, {"handled", json::array()}}).kind,
      "error");
  EXPECT_EQ(call("main", "export_table", {{"format", "csv"}, {"extraColumns", false}, {"mergeDuplicates", false}}).text,
            "this run keeps no table to export");
}

TEST(RecordJournalNotice, IsToldAtTheFirstRestoreOfTheRunOnly) {
  ScratchFolder folder;
  auto opened = journal::open_journal(folder.path);
  opened.notice = journal::Notice{journal::Notice::Kind::other_instance, "/data/journal-2.sqlite3", ""};
  RecordJournal journal(std::move(opened));
  auto notice = [&] {
    std::promise<std::string> text;
    journal.restore([&](std::string json_text) { text.set_value(std::move(json_text)); });
    return json::parse(text.get_future().get()).at("notice");
  };
  EXPECT_EQ(notice(), json::parse(R"({"kind":"other_instance","file":"/data/journal-2.sqlite3","reason":""})"));
  EXPECT_EQ(notice(), nullptr);
}

}  // namespace
