#include "net/text_decoding.hpp"

#include "net/content_type.hpp"
#include "net/encoding/encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace tovrello::net {
namespace {

struct DecoderFree {
  void operator()(TovrelloDecoder* decoder) const { tovrello_decoder_free(decoder); }
};

const auto* as_bytes(const char* data) { return reinterpret_cast<const std::uint8_t*>(data); }

// The UTF-8 form of each byte of a single-byte encoding.
struct ByteText {
  std::uint8_t size;
  char text[3];
};
using ByteTable = std::array<ByteText, 256>;

// Made once per encoding by encoding_rs itself, one byte at a time, so the
// table says exactly what its decoder says.
ByteTable table_of(const TovrelloEncoding* encoding) {
  ByteTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    std::unique_ptr<TovrelloDecoder, DecoderFree> decoder(tovrello_decoder_new(encoding));
    auto input = static_cast<std::uint8_t>(byte);
    std::size_t read = 0, written = 0;
    auto& entry = table[byte];
    tovrello_decoder_decode(decoder.get(), &input, 1, reinterpret_cast<std::uint8_t*>(entry.text), sizeof entry.text,
                            true, &read, &written);
    entry.size = static_cast<std::uint8_t>(written);
  }
  return table;
}

bool starts_with_byte_order_mark(std::string_view bytes) {
  return bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE");
}

// The byte table for `bytes` in `encoding`, or null when their decoding needs
// encoding_rs's decoder: an encoding of more than one byte per character, or
// a byte-order mark that overrides the encoding. A table lookup per byte
// is faster than the decoder's own single-byte path.
const ByteTable* byte_table(Encoding encoding, std::string_view bytes) {
  if (!tovrello_encoding_is_single_byte(encoding.handle()) || starts_with_byte_order_mark(bytes)) return nullptr;
  static std::mutex mutex;
  static std::map<const TovrelloEncoding*, std::unique_ptr<ByteTable>> tables;
  std::lock_guard lock(mutex);
  auto& table = tables[encoding.handle()];
  if (!table) table = std::make_unique<ByteTable>(table_of(encoding.handle()));
  return table.get();
}

// Writes the text of as many whole bytes of `input` as fit in `output`; true
// when all input was used.
bool expand(const ByteTable& table, const std::uint8_t* input, std::size_t input_length, char* output,
            std::size_t output_length, std::size_t& read, std::size_t& written) {
  std::size_t in = 0, out = 0;
  // While three bytes fit, each entry is copied whole; only its size counts.
  for (; in < input_length && out + sizeof(ByteText::text) <= output_length; ++in) {
    const auto& entry = table[input[in]];
    std::memcpy(output + out, entry.text, sizeof entry.text);
    out += entry.size;
  }
  for (; in < input_length; ++in) {
    const auto& entry = table[input[in]];
    if (out + entry.size > output_length) break;
    std::memcpy(output + out, entry.text, entry.size);
    out += entry.size;
  }
  read = in;
  written = out;
  return in == input_length;
}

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

  const ByteTable* table = byte_table(encoding, bytes);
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
    done =
        table ? expand(*table, input, left, text.data() + size, room, read, written)
              : tovrello_decoder_decode(decoder.get(), input, left, reinterpret_cast<std::uint8_t*>(text.data() + size),
                                        room, true, &read, &written);
    text.resize(size + written);
    ahead -= written;
    input += read;
    left -= read;
  }
  return text;
}

}  // namespace tovrello::net
