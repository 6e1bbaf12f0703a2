#include "json/json.hpp"

#include <gtest/gtest.h>

namespace json = tovrello::json;

namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What pages send: JSON.stringify's output, and anything else a page may post.
TEST(Json, ReadsJsonTextAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<nlohmann::json> value;
  };
  const Case cases[] = {
      {R"({"a":1,"a":2})", nlohmann::json{{"a", 2}}},  // the last of a repeated key holds, as in JSON.parse
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709552000", 18446744073709552000.0},  // 2**64 as JSON.stringify writes it
      {"-9223372036854775808", INT64_MIN},
      {R"("line\nbreak \"quoted\" \u00e9 \ud83d\ude00")", "line\nbreak \"quoted\" \u00e9 \U0001F600"},
      {"\xEF\xBB\xBF{}", nlohmann::json::object()},  // a byte-order mark
      {" [ ] ", nlohmann::json::array()},
      {"", std::nullopt},
      {"[1,2", std::nullopt},
      {"{} {}", std::nullopt},
      {"\"bad \xff byte\"", std::nullopt},
      {std::string("\"nul\0inside\"", 12), std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(json::read(text), expected);
    EXPECT_EQ(json::is_json(text), expected.has_value());
  }
  EXPECT_TRUE(json::read(nested(2000)));  // deep nesting is read, not a crash
}

// Events carry texts from outside byte for byte: only what JSON requires is
// escaped, and bytes that are not UTF-8 are repaired rather than failing.
TEST(Json, WritesCompactTextAndRepairsBadBytes) {
  struct Case {
    nlohmann::json value;
    std::string text;
  };
  const Case cases[] = {
      {"", R"("")"},
      {std::string("controls \x01\x1f\x7f \b\f\n\r\t \" \\ /"),
       "\"controls \\u0001\\u001f\x7f \\b\\f\\n\\r\\t \\\" \\\\ /\""},
      {std::string("nul\0inside", 10), R"("nul\u0000inside")"},
      {"sep\u2028para\u2029 astral \U0001F600", "\"sep\u2028para\u2029 astral \U0001F600\""},
      {std::string("bad \xff byte, cut \xE6\x97"), "\"bad \uFFFD byte, cut \uFFFD\""},
      {nlohmann::json::parse(R"({"b":[1,-2,3.25,true,null,{}],"a":"x"})"), R"({"a":"x","b":[1,-2,3.25,true,null,{}]})"},
      {18446744073709551615u, "18446744073709551615"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json::write(value), text);

  std::string out = "[";
  json::append(out, "x");
  EXPECT_EQ(out, R"(["x")");
}

}  // namespace
