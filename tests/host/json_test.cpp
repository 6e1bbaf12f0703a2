#include "json/json.hpp"

#include <gtest/gtest.h>

namespace json = tovrello::json;

namespace {

nlohmann::json nlohmann_read(std::string_view text) { return nlohmann::json::parse(text, nullptr, false); }

std::string nlohmann_write(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// nlohmann's own reader is the reference: the fast reader must agree with it
// on every text, whichever of the two did the reading.
TEST(Json, ReadsWhatNlohmannReads) {
  const std::string texts[] = {
      R"({"token":"t","document":"d","calls":[{"id":1,"invoke":"x","args":{"a":[1,-2,3.5,true,null]}}]})",
      R"({"a":1,"a":2})",      // the last of a repeated key holds
      "18446744073709551615",  // the largest unsigned integer
      "18446744073709552000",  // 2**64 as JSON.stringify writes it: a float
      "-9223372036854775808",
      "1e400",
      R"("line\nbreak \"quoted\" \u00e9 \ud83d\ude00")",
      "\xEF\xBB\xBF{}",  // a byte-order mark
      " [ ] ",
      nested(2000),  // deeper than simdjson goes
      "",
      "[1,2",
      "{} {}",
      "\"\\ud800\"",  // a lone surrogate
      "\"bad \xff byte\"",
      std::string("\"nul\0inside\"", 12),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    auto reference = nlohmann_read(text);
    auto value = json::read(text);
    EXPECT_EQ(value.has_value(), !reference.is_discarded());
    EXPECT_EQ(json::is_json(text), !reference.is_discarded());
    if (value && !reference.is_discarded()) {
      EXPECT_EQ(*value, reference);
      EXPECT_EQ(nlohmann_write(*value), nlohmann_write(reference));  // 1 and 1.0 compare equal, but are written apart
    }
  }
}

TEST(Json, WritesWhatNlohmannWrites) {
  const nlohmann::json values[] = {
      "",
      std::string("controls \x01\x1f\x7f \b\f\n\r\t \" \\ /"),
      std::string("nul\0inside", 10),
      "sep\u2028para\u2029 astral \U0001F600",
      std::string("bad \xff byte, cut \xE6\x97"),
      nlohmann::json::parse(R"({"b":[1,-2,3.25,1e300,true,false,null,{}],"a":{"k\u0001":"v"},"":[]})"),
      nlohmann::json::parse(nested(300)),
      18446744073709551615u,
      -0.0,
  };
  for (const auto& value : values) EXPECT_EQ(json::write(value), nlohmann_write(value)) << nlohmann_write(value);
}
