#include "net/content_type.hpp"

#include <gtest/gtest.h>

namespace tovrello::net {
namespace {

struct Case {
  const char* value;
  std::optional<std::string> charset;
};

TEST(ContentType, CharsetIsTakenFromAValidMimeTypeOnly) {
  const Case cases[] = {
      {"text/html; charset=Shift_JIS", "Shift_JIS"},
      {"text/html;charset=\"euc-jp\"", "euc-jp"},
      {"  text/html ; CHARSET = utf-8 ", std::nullopt},  // the space before '=' belongs to the name
      {"text/html; CHARSET=koi8-r ", "koi8-r"},
      {"text/html; foo=\"a;b\"; charset=gbk", "gbk"},
      {"text/html; charset=\"big5\\\"x\"", "big5\"x"},
      {"text/html; charset=; charset=latin1", "latin1"},      // an empty value is skipped
      {"text/html; charset=utf-8; charset=latin1", "utf-8"},  // the first one wins
      {"text/html", std::nullopt},
      {"text/html; charset", std::nullopt},
      {"text; charset=utf-8", std::nullopt},             // no subtype
      {"/html; charset=utf-8", std::nullopt},            // no type
      {"text/ht ml; charset=utf-8", std::nullopt},       // not a token
      {"text/html; charset=caf\xC3\xA9", std::nullopt},  // not visible ASCII
      {"text/html;\tcharset=windows-1251", "windows-1251"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(charset_of_content_type(c.value), c.charset) << c.value;
}

}  // namespace
}  // namespace tovrello::net
