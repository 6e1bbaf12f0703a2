// Names that pages suggest for downloads: whatever they hold, the file lands
// under a plain visible name inside the download folder, and a taken name
// gets a free numbered one that is still a valid file name.
#include "checks.hpp"
#include "core/download_names.hpp"

#include <cstdint>
#include <set>

using tovrello::fuzz::check;
using tovrello::fuzz::valid_utf8;

namespace {

void check_plain_name(const std::string& name) {
  check(!name.empty() && name.size() <= 255, "a file name is 1 to 255 bytes long");
  check(name.find('/') == std::string::npos && name.find('\\') == std::string::npos, "no folders");
  check(name.front() != '.', "never hidden, never . or ..");
  for (unsigned char c : name) check(c >= 0x20 && c != 0x7F, "no control characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view suggested(reinterpret_cast<const char*>(data), size);
  auto name = tovrello::safe_download_name(suggested);
  check_plain_name(name);
  if (valid_utf8(suggested)) check(valid_utf8(name), "a UTF-8 name stays UTF-8");

  // The first few numbered names are taken too.
  std::set<std::string> taken{name};
  for (int n = 1; n <= 3; ++n) taken.insert(tovrello::numbered_name(name, n));
  auto free = tovrello::free_download_name(name, [&](const std::string& c) { return taken.contains(c); });
  check(!taken.contains(free), "the name given is free");
  check_plain_name(free);
  if (valid_utf8(name)) check(valid_utf8(free), "a numbered UTF-8 name stays UTF-8");
  return 0;
}
