/*
 * Checks which commands a sender may call, looked up by command name. The label main with both
 * flags set gets the ordinary commands; the other senders tried are refused them, though
 * call_main_window_js stays open to a frame and to a collection window.
 */
#include "bridge/permission.hpp"

#include <gtest/gtest.h>

using tovrello::Sender;

struct PermissionCase {
  Sender sender;
  const char* command;
  bool allowed;
};

class PermissionRule : public testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionRule, OnlyTheMainBuiltInTopPageGetsMoreThanTheRelay) {
  EXPECT_EQ(tovrello::may_call(GetParam().sender, GetParam().command), GetParam().allowed);
}

// After the label come two flags: whether the page is the app's own, then whether it is the top
// document.
constexpr Sender main_page{"main", true, true};
constexpr Sender main_frame{"main", true, false};
constexpr Sender main_on_other_site{"main", false, true};
constexpr Sender collection_page{"1752570000", false, true};
// Both flags match main_page, so only the label can cause the refusal.
constexpr Sender collection_on_app_origin{"1752570000", true, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionRule,
    testing::Values(PermissionCase{main_page, "http_get", true}, PermissionCase{main_page, "exit_app", true},
                    PermissionCase{main_page, "call_main_window_js", true},
                    PermissionCase{main_frame, "http_get", false},
                    PermissionCase{main_frame, "call_main_window_js", true},
                    PermissionCase{main_on_other_site, "get_app_version", false},
                    PermissionCase{collection_page, "create_window_with_js", false},
                    PermissionCase{collection_page, "open_in_browser", false},
                    PermissionCase{collection_page, "call_main_window_js", true},
                    PermissionCase{collection_on_app_origin, "get_app_version", false}));

// A plain TEST runs as PermissionRule, the table as Cases/PermissionRule, so a filter on
// PermissionRule.* skips the table.
TEST(PermissionRule, ListeningNeedsTheMainPagesRights) {
  EXPECT_TRUE(tovrello::has_main_rights(main_page));
  EXPECT_FALSE(tovrello::has_main_rights(main_frame));
  EXPECT_FALSE(tovrello::has_main_rights(collection_page));
  // The label is compared exactly: a capital M is enough to lose the rights.
  EXPECT_FALSE(tovrello::has_main_rights(Sender{"Main", true, true}));
}
