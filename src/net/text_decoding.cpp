#include "net/text_decoding.hpp"

#include "net/content_type.hpp"
#include "net/encoding/encoding.h"

#include <algorithm>
#include <memory>

namespace tovrello::net {
namespace {

struct DecoderFree {
  void operator()(TovrelloDecoder* decoder) const { tovrello_decoder_free(decoder); }
};

const auto* as_bytes(const char* data) { return reinterpret_cast<const std::uint8_t*>(data); }

}  // namespace

std::optional<Encoding> Encoding::for_label(std::string_view label) {
  const TovrelloEncoding* found = tovrello_encoding_for_label(as_bytes(label.data()), label.size());
  if (!found) return std::nullopt;
  return Encoding(found);
}

Encoding Encoding::of_content_type(std::string_view content_type) {
  if (auto charset = charset_of_content_type(content_type))
    if (auto named = for_label(*charset)) return *named;
  return *for_label("utf-8");
}

std::string_view Encoding::name() const {
  std::size_t length = 0;
  const std::uint8_t* name = tovrello_encoding_name(handle_, &length);
  return {reinterpret_cast<const char*>(name), length};
}

std::string decode(std::string_view bytes, Encoding encoding, const std::function<void(std::size_t)>& before_growing) {
  std::unique_ptr<TovrelloDecoder, DecoderFree> decoder(tovrello_decoder_new(encoding.handle()));
  std::string text;
  // Address space only: pages are touched as the text grows.
  text.reserve(std::min(tovrello_decoder_max_utf8_length(decoder.get(), bytes.size()), max_text_bytes(bytes.size())));

  const std::uint8_t* input = as_bytes(bytes.data());
  std::size_t left = bytes.size();
  std::size_t ahead = 0;  // announced, not yet written
  for (bool done = false; !done;) {
    // A small body announces only what it can become.
    std::size_t room = std::min(decode_step, tovrello_decoder_max_utf8_length(decoder.get(), left));
    if (ahead < room) {
      if (before_growing) before_growing(room - ahead);
      ahead = room;
    }
    std::size_t size = text.size(), read = 0, written = 0;
    text.resize(size + room);
    done = tovrello_decoder_decode(decoder.get(), input, left, reinterpret_cast<std::uint8_t*>(text.data() + size),
                                   room, true, &read, &written);
    text.resize(size + written);
    ahead -= written;
    input += read;
    left -= read;
  }
  return text;
}

}  // namespace tovrello::net
