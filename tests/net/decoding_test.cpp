#include "net/text_decoding.hpp"

#include <gtest/gtest.h>

namespace tovrello::net {
namespace {

using namespace std::string_literals;

const Encoding& named(std::string_view label) { return *encoding_for_label(label); }

TEST(Labels, CaseAndSurroundingWhitespaceAreIgnored) {
  EXPECT_EQ(encoding_for_label(" \tShift_JIS\r\n")->name, "shift_jis");
  EXPECT_EQ(encoding_for_label("LATIN1")->name, "windows-1252");
  EXPECT_EQ(encoding_for_label("\fUTF8 ")->name, "utf-8");
  EXPECT_EQ(encoding_for_label("utf_8"), nullptr);
  EXPECT_EQ(encoding_for_label("shift jis"), nullptr);
  EXPECT_EQ(encoding_for_label(""), nullptr);
}

TEST(Labels, TheWholeTableIsThereAndEveryEncodingDecodes) {
  std::size_t labels = 0;
  for (const Encoding& e : all_encodings()) {
    labels += e.labels.size();
    for (std::string_view label : e.labels) EXPECT_EQ(encoding_for_label(label), &e) << label;
    // A converter missing from ICU's data must not pass unnoticed.
    EXPECT_NO_THROW(decode("A\x80\xA4\xFF", e)) << e.name;
  }
  EXPECT_EQ(all_encodings().size(), 40u);
  EXPECT_EQ(labels, 227u);
}

struct Case {
  const char* what;
  std::string bytes;
  const char* label;
  std::string text;
};

TEST(Decode, ByteOrderMarksReplacementAndUserDefined) {
  const Case cases[] = {
      {"FF FE overrides the label and is removed", "\xFF\xFE" "A\0\xE5\x65"s, "shift_jis", "A\xE6\x97\xA5"},
      {"FE FF overrides the label", "\xFE\xFF\0A"s, "windows-1252", "A"},
      {"EF BB BF overrides the label", "\xEF\xBB\xBF\xC3\xA9", "iso-8859-2", "\xC3\xA9"},
      {"a mark for the label's own encoding is removed too", "\xEF\xBB\xBF" "a", "utf-8", "a"},
      {"only a leading mark counts", "a\xEF\xBB\xBF", "utf-8", "a\xEF\xBB\xBF"},
      {"replacement: one U+FFFD for any content", "abc", "iso-2022-kr", "\xEF\xBF\xBD"},
      {"replacement: nothing for nothing", "", "hz-gb-2312", ""},
      {"replacement: a mark still decides", "\xFF\xFE" "a\0"s, "iso-2022-cn", "a"},
      {"x-user-defined: ASCII as is, the rest to U+F780..", "a\x80\xFF", "x-user-defined",
       "a\xEF\x9E\x80\xEF\x9F\xBF"},
      {"iso-8859-16, which ICU lacks", "\xA4\xAA\xDE\x80", "iso-8859-16", "\xE2\x82\xAC\xC8\x98\xC8\x9A\xC2\x80"},
      {"utf-8 maximal subparts", "\xE6\x97" "a\xF0\x9F\x98", "utf-8", "\xEF\xBF\xBD" "a\xEF\xBF\xBD"},
      {"utf-16le odd length", "a\0b"s, "utf-16le", "a\xEF\xBF\xBD"},
      {"utf-16le lone surrogate", "\x00\xD8" "a\0"s, "utf-16le", "\xEF\xBF\xBD" "a"},
      {"shift_jis: ASCII after a bad lead is read again", "\x82\x20", "shift_jis", "\xEF\xBF\xBD "},
      {"euc-kr: ASCII after a bad lead is read again", "\x81\x40", "euc-kr", "\xEF\xBF\xBD@"},
      {"gb18030: 0x80 is the euro sign", "\x80", "gbk", "\xE2\x82\xAC"},
      {"gb18030: four-byte sequence", "\x81\x30\x81\x30", "gb18030", "\xC2\x80"},
      {"gb18030: cut four-byte sequence at the end", "\x81\x30", "gb18030", "\xEF\xBF\xBD"},
      {"windows-1252: a hole is a C1 control", "\x81\x80", "windows-1252", "\xC2\x81\xE2\x82\xAC"},
      {"windows-874: a hole is U+FFFD", "\xDB", "windows-874", "\xEF\xBF\xBD"},
      {"koi8-u is KOI8-RU", "\xAE", "koi8-u", "\xD1\x9E"},
      {"empty", "", "shift_jis", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, named(c.label)), c.text) << c.what;
}

TEST(DecodeBody, CharsetFromTheContentTypeElseUtf8) {
  const std::string sjis = "\x93\xFA\x96\x7B";  // 日本 in Shift_JIS
  EXPECT_EQ(decode_body(sjis, "text/html; charset=Shift_JIS"), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(decode_body(sjis, "text/html"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD{");
  EXPECT_EQ(decode_body(sjis, "text/html; charset=x-no-such-thing"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD{");
  EXPECT_EQ(decode_body(sjis, "text/html; charset=\"sjis\""), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(decode_body(sjis, ""), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD{");
}

}  // namespace
}  // namespace tovrello::net
