/*
 * Checks two builders that put an outside address into an HTML page, and the predicate that picks
 * the load errors for which a page is shown. The built pages are searched as plain text, so these
 * tests depend on the exact markup around the address.
 */
#include "platform/webkitgtk/load_error_page.hpp"

#include <gtest/gtest.h>

namespace {

// The address comes from the site (a link, a redirect): it is shown as text
// and only a web address becomes the retry link.
TEST(LoadErrorPage, ShowsTheAddressAsText) {
  struct PageCase {
    const char* address;
    // The same escaped text is sought in the span and inside the quoted href, where a raw quote
    // would end the attribute early.
    const char* shown;  // how the address stands in the page
    bool retry_link;
  };
  const PageCase cases[] = {
      {"https://www.yell.com/s?q=shop&l=London", "https://www.yell.com/s?q=shop&amp;l=London", true},
      {"http://x.example/\"><script>alert(1)</script>",
       "http://x.example/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;", true},
      {"javascript:alert('x')", "javascript:alert(&apos;x&apos;)", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    auto page = tovrello::load_error_page(c.address);
    EXPECT_NE(page.find(std::string("无法访问 <span class=\"address\">") + c.shown + "</span>"), std::string::npos)
        << page;
    // This searches the whole page, so the page's own markup may not hold a script tag either.
    EXPECT_EQ(page.find("<script"), std::string::npos) << c.address;
    // Found is compared with wanted: a missing link fails the two http cases, and a present one
    // fails the javascript: and empty cases.
    EXPECT_EQ(page.find(std::string("<a href=\"") + c.shown + "\">重新加载</a>") != std::string::npos, c.retry_link)
        << c.address;
  }
}

TEST(AppAddressPage, NamesTheAddressAsTextAndRunsNothing) {
  auto page = tovrello::app_address_page("tovrello://app/index.html?<script>alert(1)</script>");
  EXPECT_NE(page.find("<span class=\"address\">tovrello://app/index.html?&lt;script&gt;alert(1)&lt;/script&gt;</span>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // With this policy the browser refuses scripts even if some markup got through the escaping.
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

TEST(LoadErrorPageChoice, CancelledLoadsAndDownloadsKeepThePageAsItIs) {
  struct ErrorCase {
    GQuark domain;
    int code;
    bool shown;
  };
  // Network and policy errors each appear with both outcomes, so the domain alone cannot decide;
  // the code must be compared as well.
  const ErrorCase cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, true},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},
  };
  for (const auto& c : cases) {
    g_autoptr(GError) error = g_error_new_literal(c.domain, c.code, "x");
    EXPECT_EQ(tovrello::shows_load_error_page(error), c.shown) << g_quark_to_string(c.domain) << " " << c.code;
  }
}

}  // namespace
