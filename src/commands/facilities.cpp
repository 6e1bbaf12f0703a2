#include "commands/facilities.hpp"

#include "app/identity.hpp"

#include <array>

namespace tovrello {

Outcome get_app_version() { return Outcome::success(std::string(identity::version)); }

bool opener_accepts(std::string_view url) {
  constexpr std::array<std::string_view, 4> prefixes{"http://", "https://", "mailto:", "tel:"};
  for (auto prefix : prefixes)
    if (url.starts_with(prefix)) return true;
  return false;
}

void open_in_browser(Shell& shell, const std::string& url, Reply reply) {
  if (!opener_accepts(url)) {
    reply(Outcome::failure("open_in_browser refuses the address " + url));
    return;
  }
  shell.open_uri(url, std::move(reply));
}

void exit_app(Shell& shell, int code) { shell.quit(code); }

}  // namespace tovrello
