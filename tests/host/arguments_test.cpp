/*
 * Checks that ArgumentReader takes typed values out of a JSON object by key and keeps a broken
 * rule as a text for the caller to look up. Each test parses an object into a local that outlives
 * the reader, makes its reads, and then looks at error(), which stays empty while no rule is
 * broken. The parametrised suite puts the same four reads to objects that each break one rule, so
 * the text must name the argument at fault.
 */
#include "core/arguments.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using tovrello::ArgumentReader;

TEST(Arguments, ReadsEachTypeByExactKeyAndIgnoresUnknownMembers) {
  // "URL" holds a number, so a lookup that ignored case could take it for the text "url"; "extra"
  // is never read and must not count as an error.
  auto args = json::parse(R"({"url":"https://a","fetchhook":true,"code":3,"URL":5,"extra":[1]})");
  ArgumentReader reader("cmd", args);
  EXPECT_EQ(reader.text("url"), "https://a");
  EXPECT_TRUE(reader.boolean("fetchhook"));
  EXPECT_EQ(reader.integer("code"), 3);
  EXPECT_EQ(reader.optional_text("userAgent"), std::nullopt);
  EXPECT_FALSE(reader.error());
}

TEST(Arguments, OptionalTextTreatsNullAsAbsent) {
  // Null is accepted only because the argument is optional: the PayloadNull case below has a
  // required text refuse it.
  auto args = json::parse(R"({"userAgent":null})");
  ArgumentReader reader("http_get", args);
  EXPECT_EQ(reader.optional_text("userAgent"), std::nullopt);
  EXPECT_FALSE(reader.error());
}

// The name becomes part of the test's name, so gtest needs it unique and made of letters, digits
// or underscores.
struct BrokenRule {
  const char* name;
  const char* args;
  const char* expected_error;
};

class ArgumentRules : public testing::TestWithParam<BrokenRule> {};

// The reads go on after one has failed, and their results are dropped. Most cases have no
// "userAgent", which must add no error of its own.
TEST_P(ArgumentRules, NameTheArgumentAndTheCommand) {
  auto args = json::parse(GetParam().args);
  ArgumentReader reader("some_command", args);
  reader.text("payload");
  reader.boolean("flag");
  reader.integer("code");
  reader.optional_text("userAgent");
  ASSERT_TRUE(reader.error());
  EXPECT_EQ(*reader.error(), GetParam().expected_error);
}

// Each object is valid but for one argument. 4294967296 is 2^32, which would become 0 if cut down
// to 32 bits, so the reader has to check the range before it narrows; likewise 1.5 must be refused
// and not rounded to 1.
INSTANTIATE_TEST_SUITE_P(Cases, ArgumentRules,
                         testing::Values(BrokenRule{"PayloadMissing", R"({"flag":true,"code":1})",
                                                    "argument \"payload\" of some_command is missing"},
                                         BrokenRule{"PayloadNumber", R"({"payload":42,"flag":true,"code":1})",
                                                    "argument \"payload\" of some_command must be text"},
                                         BrokenRule{"PayloadNull", R"({"payload":null,"flag":true,"code":1})",
                                                    "argument \"payload\" of some_command must be text"},
                                         BrokenRule{"PayloadKeyInOtherCase", R"({"Payload":"x","flag":true,"code":1})",
                                                    "argument \"payload\" of some_command is missing"},
                                         BrokenRule{"FlagAsText", R"({"payload":"x","flag":"true","code":1})",
                                                    "argument \"flag\" of some_command must be a boolean"},
                                         BrokenRule{"CodeFraction", R"({"payload":"x","flag":true,"code":1.5})",
                                                    "argument \"code\" of some_command must be an integer"},
                                         BrokenRule{"CodeAsText", R"({"payload":"x","flag":true,"code":"3"})",
                                                    "argument \"code\" of some_command must be an integer"},
                                         BrokenRule{"CodeBeyondInt", R"({"payload":"x","flag":true,"code":4294967296})",
                                                    "argument \"code\" of some_command must be an integer"},
                                         BrokenRule{"UserAgentNumber",
                                                    R"({"payload":"x","flag":true,"code":1,"userAgent":7})",
                                                    "argument \"userAgent\" of some_command must be text"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both keys are missing, so the second read fails as well, yet the text still names "a".
TEST(Arguments, KeepsTheFirstBrokenRule) {
  auto args = json::parse(R"({})");
  ArgumentReader reader("c", args);
  reader.text("a");
  reader.text("b");
  EXPECT_EQ(*reader.error(), "argument \"a\" of c is missing");
}

// The JSON library holds -2 as a signed number but 3 as an unsigned one, so this covers the other
// kind of integer.
TEST(Arguments, AcceptsNegativeIntegers) {
  auto args = json::parse(R"({"code":-2})");
  ArgumentReader reader("exit_app", args);
  EXPECT_EQ(reader.integer("code"), -2);
  EXPECT_FALSE(reader.error());
}
