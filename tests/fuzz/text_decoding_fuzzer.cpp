// Every encoding's decoder on any bytes: no crash, no read out of bounds,
// and always well-formed UTF-8 within the promised size. The first byte
// picks the encoding.
#include "checks.hpp"
#include "net/text_decoding.hpp"

#include <cstdint>
#include <iterator>

using tovrello::fuzz::check;
using tovrello::fuzz::valid_utf8;
namespace net = tovrello::net;

namespace {

// The standard's encodings, one name each.
constexpr std::string_view names[] = {
    "UTF-8",          "IBM866",       "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",    "ISO-8859-5",   "ISO-8859-6",
    "ISO-8859-7",     "ISO-8859-8",   "ISO-8859-8-I", "ISO-8859-10",  "ISO-8859-13",   "ISO-8859-14",  "ISO-8859-15",
    "ISO-8859-16",    "KOI8-R",       "KOI8-U",       "macintosh",    "windows-874",   "windows-1250", "windows-1251",
    "windows-1252",   "windows-1253", "windows-1254", "windows-1255", "windows-1256",  "windows-1257", "windows-1258",
    "x-mac-cyrillic", "GBK",          "gb18030",      "Big5",         "EUC-JP",        "ISO-2022-JP",  "Shift_JIS",
    "EUC-KR",         "replacement",  "UTF-16BE",     "UTF-16LE",     "x-user-defined"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto name = names[data[0] % std::size(names)];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // "replacement" is an encoding but no label of one.
  auto encoding = net::Encoding::for_label(name == "replacement" ? "iso-2022-kr" : name);
  check(encoding.has_value(), "every encoding's name is a label");

  auto text = net::decode(bytes, *encoding);
  check(valid_utf8(text), "decoded text is UTF-8");
  check(text.size() <= net::max_text_bytes(bytes.size()), "decoded text stays within the promised size");

  auto served = net::Encoding::of_content_type("text/html; charset=" + std::string(name));
  if (name != "replacement") check(served == *encoding, "a body served with the encoding's label decodes with it");
  return 0;
}
