// Events as the page-side bridge receives them: any payload comes back out
// of the JSON text byte for byte; bytes that are not UTF-8 become U+FFFD and
// never break the text.
#include "checks.hpp"
#include "core/event.hpp"

#include <cstdint>

using tovrello::fuzz::check;
using tovrello::fuzz::valid_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string payload(reinterpret_cast<const char*>(data), size);
  auto first = tovrello::encode_event("call-event", payload);
  auto second = tovrello::encode_event("download-done", {{"ok", true}, {"file", payload}});
  auto list = tovrello::json_list({first, second});
  check(valid_utf8(list), "the event list is UTF-8");

  auto parsed = nlohmann::json::parse(list, nullptr, false);
  check(parsed.is_array() && parsed.size() == 2, "the list parses with both events");
  check(parsed[0][0] == "call-event" && parsed[1][0] == "download-done", "event names survive");
  const auto& relayed = parsed[0][1].get_ref<const std::string&>();
  if (valid_utf8(payload)) {
    check(relayed == payload, "a UTF-8 payload arrives byte for byte");
    check(parsed[1][1]["file"] == payload, "a nested text arrives byte for byte");
  } else {
    check(valid_utf8(relayed), "a repaired payload is UTF-8");
  }
  return 0;
}
