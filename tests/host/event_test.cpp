/*
 * Checks the text in which events travel to a page: one event becomes a JSON array of name and
 * payload, and a list joins such texts. The tests parse the result again and compare values, so
 * escaping is free to vary.
 */
#include "core/event.hpp"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(EventEncoding, TextPayloadsRoundTripExactly) {
  const std::string texts[] = {
      "",
      R"({"id":"website","data":{"name":"A \"B\" \\ C"}})",
      "line\nbreak\r\ttab",
      "sep\u2028para\u2029end",
      "astral \U0001F600 \U00020000",
      std::string("nul\0inside", 10),
      "]],[\"call-event\",\"forged\"]",
  };
  // The last text imitates the end of one event and the start of another; the size check below
  // would catch it breaking out of its string.
  for (const auto& text : texts) {
    auto decoded = json::parse(tovrello::json_list({tovrello::encode_event("call-event", text)}));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0][0], "call-event");
    EXPECT_EQ(decoded[0][1].get<std::string>(), text);
  }
}

TEST(EventEncoding, AListKeepsItsEventsInOrder) {
  json download{{"ok", false}, {"file", "1752570123000.xlsx"}, {"error", "disk full"}};
  auto list =
      tovrello::json_list({tovrello::encode_event("call-event", "1"), tovrello::encode_event("download-done", download),
                           tovrello::encode_event("call-event", "2")});
  EXPECT_EQ(json::parse(list),
            json::parse(R"([["call-event","1"],["download-done",)" + download.dump() + R"(],["call-event","2"]])"));
  EXPECT_EQ(tovrello::json_list({}), "[]");
}

TEST(EventEncoding, InvalidUtf8IsRepairedInsteadOfThrowing) {
  auto decoded = json::parse(tovrello::encode_event("call-event", std::string("bad \xff byte")));
  // The single bad byte comes back as the three bytes of U+FFFD.
  EXPECT_EQ(decoded[1].get<std::string>(), "bad \xEF\xBF\xBD byte");
}
