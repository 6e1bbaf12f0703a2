#include "net/text_decoding.hpp"

#include "net/content_type.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

namespace tovrello::net {
namespace {

using Decoder = Encoding::Decoder;

constexpr char32_t no_mapping = 0xFFFFFFFF;
constexpr char utf8_replacement[] = "\xEF\xBF\xBD";

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &err));
  // Every converter named in the table ships with ICU; a missing one is a
  // broken installation, not bad input.
  if (U_FAILURE(err)) throw std::runtime_error(std::string("ICU has no converter ") + name);
  return converter;
}

// --- Single-byte encodings: ICU's table, aligned with the standard's indexes.

struct ByteFix {
  std::string_view encoding;
  unsigned char byte;
  char32_t code_point;
};

// Where the standard's index differs from ICU's table for a byte that is
// not covered by the general rules in single_byte_table().
constexpr ByteFix byte_fixes[] = {
    // The standard's koi8-u is KOI8-RU: Belarusian short u in both cases.
    {"koi8-u", 0xAE, 0x045E},
    {"koi8-u", 0xBE, 0x040E},
    // Hebrew point holam haser for vav, assigned by Microsoft after ICU's table.
    {"windows-1255", 0xCA, 0x05BA},
};

// The UTF-8 form of every byte, at most three bytes long.
struct Utf8Unit {
  unsigned char length;
  char bytes[3];
};
using ByteTable = std::array<Utf8Unit, 256>;

// ICU's data as Debian (and Node) ship it leaves ISO-8859-16 out. Its upper
// half is short and fixed, so it lives here; 0x80-0x9F are the C1 controls.
constexpr char32_t iso_8859_16_upper[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7,
    0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD, 0x017A, 0x017B,
    0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C,
    0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x0111, 0x0144, 0x00F2, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x015B,
    0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

char32_t iso_8859_16_mapping(unsigned char byte) { return byte < 0xA0 ? byte : iso_8859_16_upper[byte - 0xA0]; }

char32_t icu_byte_mapping(UConverter* converter, unsigned char byte) {
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_reset(converter);
  char in = static_cast<char>(byte);
  UChar out[4];
  int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &err);
  if (U_FAILURE(err) || length != 1) return no_mapping;
  return out[0];
}

ByteTable build_single_byte_table(const Encoding& encoding) {
  Converter converter = encoding.converter ? open_converter(encoding.converter) : nullptr;
  ByteTable table;
  for (int b = 0; b < 256; ++b) {
    char32_t cp = b < 0x80     ? static_cast<char32_t>(b)
                  : converter ? icu_byte_mapping(converter.get(), b)
                              : iso_8859_16_mapping(b);
    // The windows code pages leave some of 0x80-0x9F unassigned; the
    // standard maps them to the C1 control of the same value.
    if (cp == no_mapping && b >= 0x80 && b <= 0x9F && encoding.name.starts_with("windows-")) cp = b;
    // ICU fills holes of some code pages (windows-874) with private-use
    // characters; the standard leaves them undefined. Apple's logo at
    // macintosh 0xF0 is the one private-use character the standard keeps.
    if (cp >= 0xE000 && cp <= 0xF8FF && !(encoding.name == "macintosh" && b == 0xF0)) cp = no_mapping;
    for (const ByteFix& fix : byte_fixes)
      if (fix.encoding == encoding.name && fix.byte == b) cp = fix.code_point;

    std::string utf8;
    append_utf8(utf8, cp == no_mapping ? 0xFFFD : cp);
    table[b].length = static_cast<unsigned char>(utf8.size());
    utf8.copy(table[b].bytes, utf8.size());
  }
  return table;
}

const ByteTable& single_byte_table(const Encoding& encoding) {
  static const std::map<std::string_view, ByteTable> tables = [] {
    std::map<std::string_view, ByteTable> built;
    for (const Encoding& e : all_encodings())
      if (e.decoder == Decoder::single_byte) built.emplace(e.name, build_single_byte_table(e));
    return built;
  }();
  return tables.at(encoding.name);
}

std::string decode_single_byte(std::string_view bytes, const Encoding& encoding) {
  const ByteTable& table = single_byte_table(encoding);
  std::size_t size = 0;
  for (char c : bytes) size += table[static_cast<unsigned char>(c)].length;
  std::string out(size + 2, '\0');  // room for the last unit's full three bytes
  char* end = out.data();
  for (char c : bytes) {
    const Utf8Unit& unit = table[static_cast<unsigned char>(c)];
    std::memcpy(end, unit.bytes, 3);  // always three; the next unit overwrites the excess
    end += unit.length;
  }
  out.resize(end - out.data());
  return out;
}

// --- Multi-byte encodings, UTF-8 and UTF-16 through ICU.

// Where the standard's decoders differ from ICU's on malformed input.
struct ErrorFixes {
  unsigned char lone_byte = 0;  // a lone byte ICU rejects and the standard maps
  UChar lone_byte_code_point = 0xFFFD;
  // The double-byte decoders of the standard give back an ASCII byte that
  // cannot trail the lead before it, to be read again; ICU swallows it.
  bool give_back_ascii_trail = false;
};

ErrorFixes error_fixes(const Encoding& encoding) {
  ErrorFixes fixes;
  std::string_view name = encoding.name;
  fixes.give_back_ascii_trail = name == "gbk" || name == "gb18030" || name == "big5" || name == "euc-jp" ||
                                name == "shift_jis" || name == "euc-kr";
  // The gb18030 decoder (also behind gbk) reads 0x80 as the euro sign.
  if (name == "gbk" || name == "gb18030") fixes.lone_byte = 0x80, fixes.lone_byte_code_point = 0x20AC;
  // Shift_JIS passes 0x80 through like an ASCII byte.
  if (name == "shift_jis") fixes.lone_byte = 0x80, fixes.lone_byte_code_point = 0x0080;
  return fixes;
}

// ICU reports each malformed or unmappable sequence once; the standard
// turns each into one U+FFFD.
void replace_malformed(const void* context, UConverterToUnicodeArgs* args, const char* units,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close and clone need nothing
  const auto& fixes = *static_cast<const ErrorFixes*>(context);
  UChar replacement[2] = {0xFFFD, 0};
  int32_t count = 1;
  auto last = static_cast<unsigned char>(units[length - 1]);
  if (length == 1 && fixes.lone_byte != 0 && last == fixes.lone_byte)
    replacement[0] = fixes.lone_byte_code_point;
  else if (length == 2 && fixes.give_back_ascii_trail && last < 0x80 && *err != U_TRUNCATED_CHAR_FOUND)
    replacement[count++] = last;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, replacement, count, 0, err);
}

std::string decode_with_icu(std::string_view bytes, const Encoding& encoding) {
  Converter from = open_converter(encoding.converter);
  Converter to = open_converter("UTF-8");
  ErrorFixes fixes = error_fixes(encoding);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(from.get(), replace_malformed, &fixes, nullptr, nullptr, &err);

  std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
  std::array<UChar, 4096> pivot;
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  const char* source = bytes.data();
  char* target = out.data();
  bool reset = true;
  for (;;) {
    err = U_ZERO_ERROR;
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                   bytes.data() + bytes.size(), pivot.data(), &pivot_source, &pivot_target,
                   pivot.data() + pivot.size(), reset, true, &err);
    reset = false;
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
    std::size_t written = target - out.data();
    out.resize(out.size() * 2);
    target = out.data() + written;
  }
  out.resize(target - out.data());
  return out;
}

std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    append_utf8(out, b < 0x80 ? b : 0xF780 + b - 0x80);
  }
  return out;
}

// The byte-order mark's encoding and length, if the body starts with one.
std::pair<const Encoding*, std::size_t> sniff_bom(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {encoding_for_label("utf-8"), 3};
  if (bytes.starts_with("\xFE\xFF")) return {encoding_for_label("utf-16be"), 2};
  if (bytes.starts_with("\xFF\xFE")) return {encoding_for_label("utf-16le"), 2};
  return {nullptr, 0};
}

bool is_ascii_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

const std::vector<Encoding>& all_encodings() {
  static const std::vector<Encoding> encodings = {
      {"utf-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}, Decoder::icu, "UTF-8"},
      {"ibm866", {"866", "cp866", "csibm866", "ibm866"}, Decoder::single_byte, "IBM866"},
      {"iso-8859-2", {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2", "latin2"}, Decoder::single_byte, "ISO-8859-2"},
      {"iso-8859-3", {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3", "latin3"}, Decoder::single_byte, "ISO-8859-3"},
      {"iso-8859-4", {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4", "latin4"}, Decoder::single_byte, "ISO-8859-4"},
      {"iso-8859-5", {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5", "iso_8859-5:1988"}, Decoder::single_byte, "ISO-8859-5"},
      {"iso-8859-6", {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}, Decoder::single_byte, "ISO-8859-6"},
      {"iso-8859-7", {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}, Decoder::single_byte, "ISO-8859-7"},
      {"iso-8859-8", {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}, Decoder::single_byte, "ISO-8859-8"},
      {"iso-8859-8-i", {"csiso88598i", "iso-8859-8-i", "logical"}, Decoder::single_byte, "ISO-8859-8"},
      {"iso-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}, Decoder::single_byte, "ISO-8859-10"},
      {"iso-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}, Decoder::single_byte, "ISO-8859-13"},
      {"iso-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}, Decoder::single_byte, "ISO-8859-14"},
      {"iso-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}, Decoder::single_byte, "ISO-8859-15"},
      {"iso-8859-16", {"iso-8859-16"}, Decoder::single_byte, nullptr},
      {"koi8-r", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}, Decoder::single_byte, "KOI8-R"},
      {"koi8-u", {"koi8-ru", "koi8-u"}, Decoder::single_byte, "KOI8-U"},
      {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}, Decoder::single_byte, "macintosh"},
      {"windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}, Decoder::single_byte, "windows-874"},
      {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}, Decoder::single_byte, "windows-1250"},
      {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}, Decoder::single_byte, "windows-1251"},
      {"windows-1252", {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}, Decoder::single_byte, "windows-1252"},
      {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}, Decoder::single_byte, "windows-1253"},
      {"windows-1254", {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}, Decoder::single_byte, "windows-1254"},
      {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}, Decoder::single_byte, "windows-1255"},
      {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}, Decoder::single_byte, "windows-1256"},
      {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}, Decoder::single_byte, "windows-1257"},
      {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}, Decoder::single_byte, "windows-1258"},
      {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}, Decoder::single_byte, "x-mac-cyrillic"},
      {"gbk", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}, Decoder::icu, "gb18030"},
      {"gb18030", {"gb18030"}, Decoder::icu, "gb18030"},
      {"big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}, Decoder::icu, "Big5-HKSCS"},
      {"euc-jp", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}, Decoder::icu, "EUC-JP"},
      {"iso-2022-jp", {"csiso2022jp", "iso-2022-jp"}, Decoder::icu, "ISO-2022-JP"},
      {"shift_jis", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}, Decoder::icu, "windows-31j"},
      {"euc-kr", {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}, Decoder::icu, "windows-949"},
      {"replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr"}, Decoder::by_hand, nullptr},
      {"utf-16be", {"unicodefffe", "utf-16be"}, Decoder::icu, "UTF-16BE"},
      {"utf-16le", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}, Decoder::icu, "UTF-16LE"},
      {"x-user-defined", {"x-user-defined"}, Decoder::by_hand, nullptr},
  };
  return encodings;
}

const Encoding* encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_whitespace(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_whitespace(label.back())) label.remove_suffix(1);
  std::string lower(label);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

  static const std::map<std::string_view, const Encoding*> by_label = [] {
    std::map<std::string_view, const Encoding*> index;
    for (const Encoding& e : all_encodings())
      for (std::string_view l : e.labels) index.emplace(l, &e);
    return index;
  }();
  auto found = by_label.find(lower);
  return found == by_label.end() ? nullptr : found->second;
}

std::string decode(std::string_view bytes, const Encoding& fallback) {
  auto [bom_encoding, bom_length] = sniff_bom(bytes);
  const Encoding& encoding = bom_encoding ? *bom_encoding : fallback;
  bytes.remove_prefix(bom_length);

  switch (encoding.decoder) {
    case Decoder::single_byte:
      return decode_single_byte(bytes, encoding);
    case Decoder::icu:
      return decode_with_icu(bytes, encoding);
    case Decoder::by_hand:
      break;
  }
  if (encoding.name == "x-user-defined") return decode_user_defined(bytes);
  // "replacement" stands for encodings that are unsafe to decode at all.
  return bytes.empty() ? std::string() : std::string(utf8_replacement);
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  const Encoding* encoding = nullptr;
  if (auto charset = charset_of_content_type(content_type)) encoding = encoding_for_label(*charset);
  return decode(bytes, encoding ? *encoding : *encoding_for_label("utf-8"));
}

}  // namespace tovrello::net
