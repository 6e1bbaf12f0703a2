// Every encoding's decoder on any bytes: no crash, no read out of bounds,
// and always well-formed UTF-8. The first byte picks the encoding.
#include "checks.hpp"
#include "net/text_decoding.hpp"

#include <cstdint>

using tovrello::fuzz::check;
using tovrello::fuzz::valid_utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& encodings = tovrello::net::all_encodings();
  const auto& encoding = encodings[data[0] % encodings.size()];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  auto text = tovrello::net::decode(bytes, encoding);
  check(valid_utf8(text), "decoded text is UTF-8");
  // Each byte gives at most a few code points, so the text stays bounded.
  check(text.size() <= 8 * bytes.size() + 8, "decoded text stays within bounds");

  auto body = tovrello::net::decode_body(bytes, "text/html; charset=" + std::string(encoding.labels.front()));
  check(body == text, "a body served with the encoding's label decodes the same");
  return 0;
}
