// The host's JSON reader and writer on any bytes: reading never throws and
// agrees with is_json, what is read is written so that it reads back the
// same, and any bytes as a string are written as JSON text.
#include "checks.hpp"
#include "json/json.hpp"

#include <algorithm>
#include <cstdint>

using tovrello::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto value = tovrello::json::read(text);
  check(tovrello::json::is_json(text) == value.has_value(), "is_json agrees with read");
  if (value)
    check(tovrello::json::read(tovrello::json::write(*value)) == value, "a value read is written back as it was");
  auto written = tovrello::json::read(tovrello::json::write(text));
  check(written && written->is_string(), "any bytes as a string are written as a JSON string");
  if (tovrello::json::is_json("\"" + text + "\"") && text.find_first_of("\"\\") == std::string::npos &&
      std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    check(*written == text, "valid UTF-8 is written unchanged");
  return 0;
}
