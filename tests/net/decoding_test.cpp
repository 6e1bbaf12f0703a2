#include "net/text_decoding.hpp"

#include <gtest/gtest.h>

namespace tovrello::net {
namespace {

using namespace std::string_literals;

TEST(Labels, CaseAndSurroundingWhitespaceAreIgnored) {
  struct Case {
    const char* label;
    const char* name;  // nullptr: no label
  };
  const Case cases[] = {
      {" \tshift_jis\r\n", "Shift_JIS"},
      {"LATIN1", "windows-1252"},
      {"\fUTF8 ", "UTF-8"},
      {"replacement", "replacement"},
      {"utf_8", nullptr},
      {"shift jis", nullptr},
      {"", nullptr},
      {"\v utf-8", nullptr},  // vertical tab is no ASCII whitespace
  };
  for (const Case& c : cases) {
    std::optional<Encoding> found = Encoding::for_label(c.label);
    if (c.name) {
      ASSERT_TRUE(found) << c.label;
      EXPECT_EQ(found->name(), c.name) << c.label;
    } else {
      EXPECT_FALSE(found) << c.label;
    }
  }
}

TEST(Labels, TheContentTypeChoosesTheEncodingElseUtf8) {
  struct Case {
    const char* content_type;
    const char* name;
  };
  const Case cases[] = {
      {"text/html; charset=shift_jis", "Shift_JIS"},
      {"text/html; charset=\"sjis\"", "Shift_JIS"},
      {"text/html", "UTF-8"},
      {"", "UTF-8"},
      {"text/html; charset=x-no-such-thing", "UTF-8"},
      {"text/html; charset=iso-2022-kr", "replacement"},
      {"text/html; charset=\xE6\x97\xA5", "UTF-8"},  // not visible ASCII: no MIME type at all
  };
  for (const Case& c : cases) EXPECT_EQ(Encoding::of_content_type(c.content_type).name(), c.name) << c.content_type;
}

// Where the reference browser is wrong (see reference/generate.mjs): the
// four Big5 codes that stand for a letter and a combining mark, and the
// first code of EUC-JP's JIS X 0208 index.
TEST(Decode, WhereTheReferenceBrowserIsWrong) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"big5", "\x88\x62", "\u00CA\u0304"}, {"big5", "\x88\x64", "\u00CA\u030C"}, {"big5", "\x88\xA3", "\u00EA\u0304"},
      {"big5", "\x88\xA5", "\u00EA\u030C"}, {"euc-jp", "\xA1\xA1", "\u3000"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes + "A", *Encoding::for_label(c.label)), c.text + "A") << c.label;
}

// Texts that run over many steps of the decoding, each character whole:
// single-byte encodings (read by table) and one that is not, with and
// without a byte-order mark that overrides the label.
TEST(Decode, LongTextsComeOutWholeAcrossSteps) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* label;
    std::string text;
  };
  auto times = [](std::string_view part, int n) {
    std::string out;
    while (n-- > 0) out += part;
    return out;
  };
  const Case cases[] = {
      {"Cyrillic, two bytes each", times("\xCF\xF0\xE8\xE2\xE5\xF2 A", 50'000), "windows-1251",
       times("Привет A", 50'000)},
      {"U+FFFD, three bytes each", times("\xAAx", 100'000), "windows-1253", times("\uFFFDx", 100'000)},
      {"a byte-order mark over a single-byte label", "\xEF\xBB\xBF" + times("é", 100'000), "windows-1251",
       times("é", 100'000)},
      {"Shift_JIS, three bytes each", times("\x82\xA0", 100'000), "shift_jis", times("あ", 100'000)},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes, *Encoding::for_label(c.label)), c.text) << c.what;
}

// What the memory budget counts: the text never outgrows what was
// announced, and the announced bytes stay within a step of it.
TEST(Decode, AnnouncesMemoryBeforeTheTextGrows) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* label;
  };
  const Case cases[] = {
      {"worst case: every byte a U+FFFD", std::string(300'000, '\xFF'), "utf-8"},
      {"single-byte, two bytes each", std::string(200'000, '\xE9'), "windows-1252"},
      {"nothing", "", "shift_jis"},
      {"a sequence cut off at the end", "\x81", "shift_jis"},
  };
  for (const Case& c : cases) {
    std::size_t announced = 0;
    std::string text = decode(c.bytes, *Encoding::for_label(c.label), [&](std::size_t n) { announced += n; });
    EXPECT_GE(announced, text.size()) << c.what;
    EXPECT_LE(announced, text.size() + decode_step) << c.what;
    EXPECT_LE(text.size(), max_text_bytes(c.bytes.size())) << c.what;
  }
}

}  // namespace
}  // namespace tovrello::net
