#include "core/download_names.hpp"

namespace tovrello {

std::string safe_download_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name(suggested);
  std::erase(name, '\0');
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numbered_name(std::string_view name, int n) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  std::string numbered(name.substr(0, dot));
  numbered.append(" (").append(std::to_string(n)).append(")").append(name.substr(dot));
  return numbered;
}

std::string free_download_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  std::string candidate(name);
  for (int n = 1; taken(candidate); ++n) candidate = numbered_name(name, n);
  return candidate;
}

}  // namespace tovrello
