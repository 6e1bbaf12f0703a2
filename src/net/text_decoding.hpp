#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text decoding as browsers do it: the label table and decode algorithm of
// the WHATWG Encoding Standard, on ICU's converters.
namespace tovrello::net {

struct Encoding {
  enum class Decoder { icu, single_byte, by_hand };

  std::string_view name;                 // the standard's name, e.g. "shift_jis"
  std::vector<std::string_view> labels;  // every label, lower case
  Decoder decoder;                       // single-byte ones decode from a table built from ICU
  const char* converter;                 // ICU converter name; nullptr where ICU has none
};

// The standard's encodings in its own order.
const std::vector<Encoding>& all_encodings();

// The encoding a label names (ASCII case and surrounding whitespace
// ignored), or nullptr when it is no label of the standard.
const Encoding* encoding_for_label(std::string_view label);

// The standard's "decode": a byte-order mark overrides `fallback` and is
// removed; malformed input becomes U+FFFD. Returns UTF-8.
std::string decode(std::string_view bytes, const Encoding& fallback);

// A response body as text: the charset of `content_type` when it names an
// encoding, else UTF-8.
std::string decode_body(std::string_view bytes, std::string_view content_type);

}  // namespace tovrello::net
