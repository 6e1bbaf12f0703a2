/*
 * Checks how the JSON text a page posts becomes a Message or a refusal. Refusal has two levels:
 * decode_message returns either a Message or an error text for the whole input, and inside a
 * Message each entry pairs an id with either a Call or an error text. So a bad call with a usable
 * id is refused alone while the message around it stands.
 */
#include "core/message.hpp"

#include <gtest/gtest.h>

using tovrello::Call;
using tovrello::Message;

TEST(Message, DecodesTheCallsOfATurnWithTheirNumbersTokenAndDocument) {
  auto decoded = tovrello::decode_message(R"({"token":"ab","document":"d1","calls":[
    {"id":1,"invoke":"http_get","args":{"url":"x"}}, {"id":2,"listen":"call-event"},
    {"id":3,"invoke":"get_app_version"}, {"id":4,"invoke":"get_app_version","args":null}]})");
  // std::get throws if the variant holds the error text instead, so an unexpected refusal fails
  // the test here.
  auto& message = std::get<Message>(decoded);
  EXPECT_EQ(message.token, "ab");
  EXPECT_EQ(message.document, "d1");
  ASSERT_EQ(message.calls.size(), 4u);

  auto& get = std::get<Call>(message.calls[0].call);
  EXPECT_EQ(message.calls[0].id, 1);
  EXPECT_EQ(get.kind, Call::Kind::invoke);
  EXPECT_EQ(get.name, "http_get");
  EXPECT_EQ(get.args["url"], "x");

  auto& listen = std::get<Call>(message.calls[1].call);
  EXPECT_EQ(listen.kind, Call::Kind::listen);
  EXPECT_EQ(listen.name, "call-event");

  // Indexes 2 and 3 are the calls with ids 3 and 4: absent args and null args both end up as an
  // empty object.
  for (int i : {2, 3}) EXPECT_EQ(std::get<Call>(message.calls[i].call).args, nlohmann::json::object());
}

// A token of the wrong type does not refuse the message: 7 becomes the empty text, and decoding
// goes on. An empty list of calls is valid too.
TEST(Message, ATokenThatIsNotTextIsNoToken) {
  auto message = std::get<Message>(tovrello::decode_message(R"({"token":7,"document":"d","calls":[]})"));
  EXPECT_EQ(message.token, "");
  EXPECT_TRUE(message.calls.empty());
}

struct Malformed {
  const char* name;
  // A std::string with an explicit length, because the NulInside case holds a zero byte that would
  // end a C string after two of its five bytes.
  std::string text;
  const char* error;
  bool whole_message;  // else the one call is refused
};

class MalformedMessage : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedMessage, IsRefusedWithAClearText) {
  auto decoded = tovrello::decode_message(GetParam().text);
  if (GetParam().whole_message) {
    ASSERT_TRUE(std::holds_alternative<std::string>(decoded));
    EXPECT_EQ(std::get<std::string>(decoded), GetParam().error);
  } else {
    auto& calls = std::get<Message>(decoded).calls;
    // ASSERT rather than EXPECT, so that calls[0] is not read from an empty list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(std::get<std::string>(calls[0].call), GetParam().error);
  }
}

// One text covers three mistakes: no name, a name that is not text, and both names at once.
constexpr auto no_name = "malformed call: expected a command name under \"invoke\" or an event name under \"listen\"";
// Without a usable id a refusal could not be matched to its call, so this error refuses the whole
// message.
constexpr auto no_id = "malformed message: expected each call to be an object with a whole number under \"id\"";
// Left open on purpose: each case appends one call and the closing brackets, so adding "5]}" gives
// a list holding just the number 5.
const std::string in_message = R"({"document":"d","calls":[)";

// The id decides the level: 1.5 refuses the whole message, while id 1 with no name refuses only
// that call. The lambda turns each case's name into a test name, which GoogleTest wants unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedMessage,
    testing::Values(Malformed{"Empty", "", "malformed message: not JSON text", true},
                    Malformed{"Truncated", "{\"calls\":", "malformed message: not JSON text", true},
                    Malformed{"NulInside", std::string("\"x\0y\"", 5), "malformed message: not JSON text", true},
                    Malformed{"Array", "[1,2]", "malformed message: expected a JSON object", true},
                    Malformed{"BareText", "\"get_app_version\"", "malformed message: expected a JSON object", true},
                    Malformed{"NoDocument", R"({"calls":[]})",
                              "malformed message: expected the document's name under \"document\"", true},
                    Malformed{"NoCalls", R"({"document":"d"})", "malformed message: expected a list under \"calls\"",
                              true},
                    Malformed{"CallsObject", R"({"document":"d","calls":{}})",
                              "malformed message: expected a list under \"calls\"", true},
                    Malformed{"CallNotObject", in_message + "5]}", no_id, true},
                    Malformed{"CallWithoutId", in_message + R"({"invoke":"a"}]})", no_id, true},
                    Malformed{"IdNotWhole", in_message + R"({"id":1.5,"invoke":"a"}]})", no_id, true},
                    Malformed{"NoName", in_message + R"({"id":1}]})", no_name, false},
                    Malformed{"NameNotText", in_message + R"({"id":1,"invoke":5}]})", no_name, false},
                    Malformed{"BothNames", in_message + R"({"id":1,"invoke":"a","listen":"b"}]})", no_name, false},
                    Malformed{"ArgumentsArray", in_message + R"({"id":1,"invoke":"exit_app","args":[3]}]})",
                              "the arguments of exit_app must be an object", false},
                    Malformed{"ArgumentsText", in_message + R"({"id":1,"invoke":"exit_app","args":"3"}]})",
                              "the arguments of exit_app must be an object", false}),
    [](const auto& info) { return std::string(info.param.name); });
