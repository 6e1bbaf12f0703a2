#include "core/download_names.hpp"

#include <gtest/gtest.h>
#include <set>

TEST(DownloadNames, SuggestedNamesLoseTheirFolders) {
  EXPECT_EQ(tovrello::safe_download_name("1752570123000.xlsx"), "1752570123000.xlsx");
  EXPECT_EQ(tovrello::safe_download_name("../../.bashrc"), ".bashrc");
  EXPECT_EQ(tovrello::safe_download_name("a\\b.csv"), "b.csv");
  for (auto bad : {"", ".", "..", "dir/"}) EXPECT_EQ(tovrello::safe_download_name(bad), "download") << bad;
}

TEST(DownloadNames, NumberingGoesBeforeTheExtension) {
  EXPECT_EQ(tovrello::numbered_name("a.xlsx", 1), "a (1).xlsx");
  EXPECT_EQ(tovrello::numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(tovrello::numbered_name("README", 3), "README (3)");
  EXPECT_EQ(tovrello::numbered_name(".hidden", 1), ".hidden (1)");
}

TEST(DownloadNames, TakesTheFirstFreeName) {
  std::set<std::string> taken{"a.csv", "a (1).csv", "a (3).csv"};
  auto is_taken = [&](const std::string& name) { return taken.contains(name); };
  EXPECT_EQ(tovrello::free_download_name("a.csv", is_taken), "a (2).csv");
  EXPECT_EQ(tovrello::free_download_name("b.csv", is_taken), "b.csv");
}
