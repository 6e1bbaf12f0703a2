// The host's JSON reader and writer against nlohmann's, which they stand in
// for: any bytes are JSON text to both or to neither, read to the same value,
// and any value or text is written byte for byte as nlohmann writes it.
#include "checks.hpp"
#include "json/json.hpp"

#include <cstdint>

using tovrello::fuzz::check;

namespace {

std::string nlohmann_write(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto reference = nlohmann::json::parse(text, nullptr, false);
  auto value = tovrello::json::read(text);
  check(value.has_value() == !reference.is_discarded(), "both read the same texts");
  check(tovrello::json::is_json(text) == value.has_value(), "is_json agrees with read");
  if (value) {
    check(*value == reference, "both read the same value");
    check(tovrello::json::write(*value) == nlohmann_write(reference), "a value read is written as nlohmann writes it");
  }
  check(tovrello::json::write(text) == nlohmann_write(text),
        "any bytes as a string are written as nlohmann writes them");
  return 0;
}
