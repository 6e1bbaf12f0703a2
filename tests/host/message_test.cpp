#include "core/message.hpp"

#include <gtest/gtest.h>

using tovrello::Message;

TEST(Message, DecodesAnInvocationWithItsToken) {
  auto decoded = tovrello::decode_message(R"({"token":"ab","invoke":"http_get","args":{"url":"x"}})");
  auto& message = std::get<Message>(decoded);
  EXPECT_EQ(message.kind, Message::Kind::invoke);
  EXPECT_EQ(message.name, "http_get");
  EXPECT_EQ(message.args["url"], "x");
  EXPECT_EQ(message.token, "ab");
}

TEST(Message, MissingOrNullArgumentsAreAnEmptyObject) {
  for (auto text : {R"({"invoke":"get_app_version"})", R"({"invoke":"get_app_version","args":null})"}) {
    auto message = std::get<Message>(tovrello::decode_message(text));
    EXPECT_TRUE(message.args.is_object());
    EXPECT_TRUE(message.args.empty());
    EXPECT_EQ(message.token, "");
  }
}

TEST(Message, DecodesAListenRequest) {
  auto message = std::get<Message>(tovrello::decode_message(R"({"listen":"call-event","token":7})"));
  EXPECT_EQ(message.kind, Message::Kind::listen);
  EXPECT_EQ(message.name, "call-event");
  EXPECT_EQ(message.token, "");
}

struct Malformed {
  const char* name;
  std::string text;
  const char* error;
};

class MalformedMessage : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedMessage, IsRefusedWithAClearText) {
  auto decoded = tovrello::decode_message(GetParam().text);
  ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
  EXPECT_EQ(std::get<std::string>(decoded), GetParam().error);
}

constexpr auto no_name =
    "malformed message: expected a command name under \"invoke\" or an event name under \"listen\"";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedMessage,
    testing::Values(Malformed{"Empty", "", "malformed message: not JSON text"},
                    Malformed{"Truncated", "{\"invoke\":", "malformed message: not JSON text"},
                    Malformed{"NulInside", std::string("\"x\0y\"", 5), "malformed message: not JSON text"},
                    Malformed{"Array", "[1,2]", "malformed message: expected a JSON object"},
                    Malformed{"BareText", "\"get_app_version\"", "malformed message: expected a JSON object"},
                    Malformed{"NoName", "{}", no_name}, Malformed{"NameNotText", R"({"invoke":5})", no_name},
                    Malformed{"BothNames", R"({"invoke":"a","listen":"b"})", no_name},
                    Malformed{"ArgumentsArray", R"({"invoke":"exit_app","args":[3]})",
                              "the arguments of exit_app must be an object"},
                    Malformed{"ArgumentsText", R"({"invoke":"exit_app","args":"3"})",
                              "the arguments of exit_app must be an object"}),
    [](const auto& info) { return std::string(info.param.name); });
