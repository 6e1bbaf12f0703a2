/*
 * Checks rights that depend on the access level a Command carries. may_call weighs that level
 * against the sender's label and two flags: main_page access needs the label main with both flags
 * set, while every_page access needs only a top page. has_main_rights is tested separately with
 * the same senders.
 */
#include "core/rights.hpp"

#include <gtest/gtest.h>

using tovrello::Command;
using tovrello::Sender;

struct PermissionCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  Sender sender;
  Command::Access access;
  bool allowed;
};

class PermissionRule : public testing::TestWithParam<PermissionCase> {};

TEST_P(PermissionRule, OnlyTopPagesCallAndOnlyTheMainBuiltInPageGetsMoreThanTheOpenCommands) {
  // The name is the same in all cases, so only the access level varies; the last field can be null
  // because permission is asked and nothing is run.
  Command command{"some_command", GetParam().access, nullptr};
  EXPECT_EQ(tovrello::may_call(GetParam().sender, command), GetParam().allowed);
}

constexpr auto main_only = Command::Access::main_page;
constexpr auto every_page = Command::Access::every_page;
// The first flag marks the app's own pages, the second the top document.
constexpr Sender main_page{"main", true, true};
constexpr Sender main_frame{"main", true, false};
constexpr Sender main_on_other_site{"main", false, true};
constexpr Sender collection_page{"1752570000", false, true};
// Differs from main_page in the label alone, which is enough for a refusal.
constexpr Sender collection_on_app_origin{"1752570000", true, true};
constexpr Sender collection_frame{"1752570000", false, false};

// The top flag outweighs the label for open commands: main_frame is refused every_page access
// although it is in the main window, while collection_page gets it from another site.
INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionRule,
    testing::Values(PermissionCase{"MainPage", main_page, main_only, true},
                    PermissionCase{"MainPageOpenCommand", main_page, every_page, true},
                    PermissionCase{"MainFrame", main_frame, main_only, false},
                    PermissionCase{"MainFrameOpenCommand", main_frame, every_page, false},
                    PermissionCase{"MainOnOtherSite", main_on_other_site, main_only, false},
                    PermissionCase{"CollectionPage", collection_page, main_only, false},
                    PermissionCase{"CollectionPageOpenCommand", collection_page, every_page, true},
                    PermissionCase{"CollectionFrameOpenCommand", collection_frame, every_page, false},
                    PermissionCase{"CollectionOnAppOrigin", collection_on_app_origin, main_only, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PermissionRule, ListeningNeedsTheMainPagesRights) {
  EXPECT_TRUE(tovrello::has_main_rights(main_page));
  EXPECT_FALSE(tovrello::has_main_rights(main_frame));
  EXPECT_FALSE(tovrello::has_main_rights(collection_page));
  // Differs from main_page only in the capital letter, so the label must match exactly.
  EXPECT_FALSE(tovrello::has_main_rights(Sender{"Main", true, true}));
}
