/*
 * Small commands that run in the calling thread and post no task themselves. The version comes
 * from a constant, while opening an address and exiting are passed to the host once their
 * arguments have been read without error.
 */
#include "commands/facilities.hpp"

#include "app/identity.hpp"

#include <array>

namespace tovrello {

void get_app_version(Host&, ArgumentReader&, Reply reply) { reply(Outcome::success(std::string(identity::version))); }

bool opener_accepts(std::string_view url) {
  constexpr std::array<std::string_view, 4> prefixes{"http://", "https://", "mailto:", "tel:"};
  for (auto prefix : prefixes)
    if (url.starts_with(prefix)) return true;
  return false;
}

void open_in_browser(Host& host, ArgumentReader& args, Reply reply) {
  auto url = args.text("url");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  if (!opener_accepts(url)) return reply(Outcome::failure("open_in_browser refuses the address " + url));
  host.open_uri(std::move(url), std::move(reply));
}

void exit_app(Host& host, ArgumentReader& args, Reply reply) {
  auto code = args.integer("code");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  host.exit(code);
}

}  // namespace tovrello
