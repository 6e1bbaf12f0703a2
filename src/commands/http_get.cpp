#include "commands/http_get.hpp"

#include "net/http_engine.hpp"
#include "net/limits.hpp"
#include "net/text_decoding.hpp"

#include <cstdio>
#include <exception>

namespace tovrello {

void http_get(const std::string& url, const std::optional<std::string>& user_agent,
              std::function<void(Outcome)> done) {
  // One write call per line, so that lines of concurrent calls never mix.
  std::string line = "url: " + url + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  net::FetchRequest request{url, user_agent.value_or(net::builtin_user_agent)};
  net::HttpEngine::shared().fetch(std::move(request), [done = std::move(done)](net::FetchResult result) {
    if (!result.failure.empty()) return done(Outcome::failure(std::move(result.failure)));
    Outcome outcome;
    try {
      outcome = Outcome::success(net::decode_body(result.body, result.content_type));
    } catch (const std::exception& e) {
      outcome = Outcome::failure(std::string(net::read_failed) + "cannot decode the body: " + e.what());
    }
    done(std::move(outcome));
  });
}

}  // namespace tovrello
