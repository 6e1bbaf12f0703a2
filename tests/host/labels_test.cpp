/*
 * Pins three small text rules: the label drawn from a clock time, which texts count as absolute
 * URLs, and which addresses the opener takes.
 */
#include "commands/collection_window.hpp"
#include "commands/facilities.hpp"

#include <gtest/gtest.h>

using namespace std::chrono;

TEST(WindowLabel, IsTheClocksWholeSecondsInDecimal) {
  // The 999 milliseconds are cut off, not rounded up: 1752570123.999 s still gives 1752570123.
  EXPECT_EQ(tovrello::window_label(system_clock::time_point(seconds(1752570123) + milliseconds(999))), "1752570123");
  EXPECT_EQ(tovrello::window_label(system_clock::time_point(seconds(0))), "0");
}

TEST(WindowLabel, CallsInTheSameSecondDrawTheSameLabel) {
  system_clock::time_point start(seconds(1752570123));
  // Half a second later is still second 1752570123, so labels cannot tell apart two calls made
  // within one second.
  EXPECT_EQ(tovrello::window_label(start), tovrello::window_label(start + milliseconds(500)));
  EXPECT_NE(tovrello::window_label(start), tovrello::window_label(start + seconds(1)));
}

TEST(AbsoluteUrl, NeedsASchemeInFront) {
  for (auto url : {"https://maps.example/", "http://127.0.0.1:8080/x", "about:blank", "data:text/html,x"})
    EXPECT_TRUE(tovrello::is_absolute_url(url)) << url;
  // An empty scheme, one that starts with a digit and one with a space inside all fail, as does
  // having none.
  for (auto url : {"", "maps.example.com", "/relative", "://x", "1http://x", "ht tp://x"})
    EXPECT_FALSE(tovrello::is_absolute_url(url)) << url;
}

TEST(Opener, AcceptsOnlyTheFourPatternsCaseSensitively) {
  for (auto url : {"http://a", "https://a/b?c", "mailto:x@y.z", "tel:+4912", "https://"})
    EXPECT_TRUE(tovrello::opener_accepts(url)) << url;
  for (auto url : {"file:///etc/passwd", "HTTPS://a", "javascript:alert(1)", "example.com", "", " http://a",
                   "tovrello://app/index.html"})
    EXPECT_FALSE(tovrello::opener_accepts(url)) << url;
}
