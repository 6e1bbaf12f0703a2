#include "core/download_names.hpp"

#include <algorithm>

namespace tovrello {

namespace {

// The longest file name Linux file systems take (NAME_MAX), in bytes.
constexpr std::size_t max_name_bytes = 255;
// A longer part after the last dot is no extension worth keeping.
constexpr std::size_t max_extension_bytes = 32;

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `bytes` of `text`, never ending inside a UTF-8 sequence. A
// sequence is at most four bytes long, so the cut moves back over at most
// three continuation bytes; stray ones that no lead byte starts are cut
// where they are.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  for (int back = 0; back < 3 && cut > 0 && is_continuation(text[cut]); ++back) --cut;
  return text.substr(0, is_continuation(text[cut]) ? bytes : cut);
}

// `name` with `suffix` before its extension, within the length a file name
// may have: the part before the extension gives way.
std::string with_suffix(std::string_view name, std::string_view suffix) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > max_extension_bytes) dot = name.size();
  auto extension = name.substr(dot);
  std::string fitted(utf8_prefix(name.substr(0, dot), max_name_bytes - suffix.size() - extension.size()));
  return fitted.append(suffix).append(extension);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name(suggested);
  std::erase_if(name, is_control);
  // A leading dot would hide the file, and in a home folder used as the
  // download folder could name a shell's start-up file.
  name.erase(0, name.find_first_not_of('.'));
  if (name.empty()) return "download";
  return with_suffix(name, "");
}

std::string numbered_name(std::string_view name, int n) { return with_suffix(name, " (" + std::to_string(n) + ")"); }

std::string free_download_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  for (int n = 1; taken(candidate); ++n) candidate = numbered_name(name, n);
  return candidate;
}

}  // namespace tovrello
