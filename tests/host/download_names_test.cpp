/*
 * Checks how a name suggested for a download becomes the name it is saved under, using strings
 * alone and no disk. A suggestion is first reduced to a plain name of at most 255 bytes, a number
 * is put in when that name is taken, and the search for a free name asks a callback what is taken.
 */
#include "core/download_names.hpp"

#include <gtest/gtest.h>
#include <set>

namespace {

struct NameCase {
  const char* what;
  std::string suggested;
  std::string saved;
};

const std::string long_stem(300, 'x');

std::string repeat(std::string_view text, int times) {
  std::string out;
  while (times-- > 0) out += text;
  return out;
}

}  // namespace

TEST(DownloadNames, SuggestedNamesBecomePlainVisibleNames) {
  // With ".csv" kept, 251 of the 255 bytes are left for the stem. In the Chinese case 199 + 17 * 3
  // = 250 fits and one more character would need 253, so the cut falls back to 250.
  const NameCase cases[] = {
      {"a plain name", "1752570123000.xlsx", "1752570123000.xlsx"},
      {"folders going up", "../../x.csv", "x.csv"},
      {"an absolute path", "/etc/passwd", "passwd"},
      {"a Windows path", "C:\\Windows\\system32\\evil.exe", "evil.exe"},
      {"a dot file", "../../.bashrc", "bashrc"},
      {"dots only", "...", "download"},
      {"control characters", std::string("a\0b\nc\x7F.csv", 11), "abc.csv"},
      {"nothing", "", "download"},
      {"a folder", "dir/", "download"},
      {"a long name", long_stem + ".csv", std::string(251, 'x') + ".csv"},
      {"a long name without extension", long_stem, std::string(255, 'x')},
      {"a long extension", "a." + long_stem, ("a." + long_stem).substr(0, 255)},
      // 252 bytes before the extension end inside the eighteenth character.
      {"a long name in Chinese", std::string(199, 'x') + repeat("导", 20) + ".csv",
       std::string(199, 'x') + repeat("导", 17) + ".csv"},
      {"a long run of bytes that are not UTF-8", "." + std::string(288, '\xB3') + "as", std::string(255, '\xB3')},
  };
  for (const auto& c : cases) EXPECT_EQ(tovrello::safe_download_name(c.suggested), c.saved) << c.what;
}

TEST(DownloadNames, NumberingGoesBeforeTheExtension) {
  EXPECT_EQ(tovrello::numbered_name("a.xlsx", 1), "a (1).xlsx");
  EXPECT_EQ(tovrello::numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(tovrello::numbered_name("README", 3), "README (3)");
  // A dot at the start does not begin an extension, so the number goes to the end.
  EXPECT_EQ(tovrello::numbered_name(".hidden", 1), ".hidden (1)");
  // " (12)" and ".csv" take 9 bytes, so the stem shrinks from 251 to 246 to stay within 255.
  EXPECT_EQ(tovrello::numbered_name(std::string(251, 'x') + ".csv", 12), std::string(246, 'x') + " (12).csv");
}

TEST(DownloadNames, TakesTheFirstFreeName) {
  // The gap at 2 is taken although 3 is in use: the search goes upward and stops at the first free
  // number.
  std::set<std::string> taken{"a.csv", "a (1).csv", "a (3).csv"};
  auto is_taken = [&](const std::string& name) { return taken.contains(name); };
  EXPECT_EQ(tovrello::free_download_name("a.csv", is_taken), "a (2).csv");
  EXPECT_EQ(tovrello::free_download_name("b.csv", is_taken), "b.csv");
}
