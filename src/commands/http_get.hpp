#pragma once

#include "core/arguments.hpp"
#include "core/host.hpp"
#include "core/outcome.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tovrello {

// Fetches `url` with GET and settles `done` exactly once, from any thread,
// with the decoded body text or a failure text. The arguments have already
// passed the bridge's argument rules; an absent user agent means the
// built-in one.
void http_get(const std::string& url, const std::optional<std::string>& user_agent, std::function<void(Outcome)> done);

// The page command: reads `url` and the optional `userAgent` and fetches on a worker thread.
void http_get_command(Host& host, ArgumentReader& args, Reply reply);

}  // namespace tovrello
