#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct TovrelloEncoding;

// Text decoding as browsers do it: the WHATWG Encoding Standard's label
// table and decoders, from encoding_rs (see encoding/).
namespace tovrello::net {

class Encoding {
 public:
  // The encoding a label names (ASCII case and surrounding whitespace
  // ignored), or nothing when it is no label of the standard.
  static std::optional<Encoding> for_label(std::string_view label);
  // The charset of a Content-Type value when it names an encoding, else UTF-8.
  static Encoding of_content_type(std::string_view content_type);

  std::string_view name() const;  // as the standard writes it, e.g. "Shift_JIS"
  const TovrelloEncoding* handle() const { return handle_; }
  bool operator==(const Encoding&) const = default;

 private:
  explicit Encoding(const TovrelloEncoding* handle) : handle_(handle) {}
  const TovrelloEncoding* handle_;
};

// The most text bytes `decode` can make of `length` bytes in any encoding:
// three UTF-8 bytes per byte (x-user-defined, U+FFFD for a stray byte), and
// one U+FFFD for a sequence cut off at the end.
constexpr std::size_t max_text_bytes(std::size_t length) { return 3 * length + 3; }

// The text grows a step at a time, decoded in place: small enough to stay
// in cache while it is cleared and written.
inline constexpr std::size_t decode_step = 64 << 10;

// The standard's "decode" to UTF-8: a byte-order mark overrides `encoding`
// and is removed; malformed input becomes U+FFFD. `before_growing(n)` runs
// before the text's memory grows by n bytes, and may wait. The bytes
// announced stay at most one step ahead of the text.
std::string decode(std::string_view bytes, Encoding encoding,
                   const std::function<void(std::size_t)>& before_growing = nullptr);

}  // namespace tovrello::net
