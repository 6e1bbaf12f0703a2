#include "bridge/event.hpp"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(EventPayload, TextRoundTripsExactly) {
  const std::string texts[] = {
      "",
      R"({"id":"website","data":{"name":"A \"B\" \\ C"}})",
      "line\nbreak\r\ttab",
      "sep\u2028para\u2029end",
      "astral \U0001F600 \U00020000",
      std::string("nul\0inside", 10),
  };
  for (const auto& text : texts) {
    auto encoded = tovrello::encode_event_payload(text);
    EXPECT_EQ(json::parse(encoded).get<std::string>(), text);
  }
}

TEST(EventPayload, ObjectsKeepTheirMembers) {
  json payload{{"ok", false}, {"file", "1752570123000.xlsx"}, {"error", "disk full"}};
  EXPECT_EQ(json::parse(tovrello::encode_event_payload(payload)), payload);
}

TEST(EventPayload, InvalidUtf8IsRepairedInsteadOfThrowing) {
  auto encoded = tovrello::encode_event_payload(std::string("bad \xff byte"));
  EXPECT_EQ(json::parse(encoded).get<std::string>(), "bad \xEF\xBF\xBD byte");
}
