#include "net/address.hpp"

#include <gtest/gtest.h>

namespace net = tovrello::net;

namespace {

struct AddressCase {
  const char* what;
  std::string typed;
  std::string read;
};

}  // namespace

TEST(Address, ReadAsABrowserReadsATypedAddress) {
  const AddressCase cases[] = {
      {"plain", "https://a.example/p?q=1#f", "https://a.example/p?q=1#f"},
      {"surrounding white space and controls", " \t\x01https://a.example/\r\n", "https://a.example/"},
      {"spaces and non-ASCII after the host", "https://a.example/a b/\xC3\xA9?x=\xC3\xA9",
       "https://a.example/a%20b/%C3%A9?x=%C3%A9"},
      {"a non-ASCII host is left as it is", "http://b\xC3\xA4r.example/", "http://b\xC3\xA4r.example/"},
      {"a tab inside the scheme's slashes", "http:\t//b\xC3\xA4r.example/\xC3\xA9", "http://b\xC3\xA4r.example/%C3%A9"},
      {"a line break in the host", "http://b\xC3\xA4\nr.example/", "http://b\xC3\xA4r.example/"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::normalize_url(c.typed), c.read) << c.what;
}
