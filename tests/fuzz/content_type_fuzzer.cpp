// Content-Type values as servers send them: the charset found is a plain
// label that the encoding table can look up.
#include "checks.hpp"
#include "net/content_type.hpp"
#include "net/text_decoding.hpp"

#include <algorithm>
#include <cstdint>

using tovrello::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  auto charset = tovrello::net::charset_of_content_type(value);
  if (!charset) return 0;
  check(std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }),
        "only visible ASCII and tabs carry a charset");
  check(std::none_of(charset->begin(), charset->end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }),
        "a charset holds no line break or NUL");
  check(charset->size() <= value.size(), "a charset is taken from the value");
  tovrello::net::Encoding::for_label(*charset);
  return 0;
}
