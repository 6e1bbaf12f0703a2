/*
 * Fetches a web address for a page and settles the call with text or a failure. The command reads
 * its arguments first and starts a host task only if they pass. That task passes the request to
 * the shared engine, whose callback turns the result into an Outcome for the reply.
 */
#include "commands/http_get.hpp"

#include "core/diagnostics.hpp"
#include "net/http_engine.hpp"
#include "net/limits.hpp"

namespace tovrello {

void http_get(const std::string& url, const std::optional<std::string>& user_agent, std::function<void(Outcome)> done) {
  write_line(stdout, "url: ", url);

  net::HttpEngine::shared().fetch({url, user_agent.value_or(net::builtin_user_agent)},
                                  [done = std::move(done)](net::FetchResult result) {
                                    // Success is decided by the failure text alone, so an empty
                                    // body still counts as success.
                                    if (!result.failure.empty())
                                      return done(Outcome::failure(std::move(result.failure)));
                                    done(Outcome::success(std::move(result.text)));
                                  });
}

void http_get_command(Host& host, ArgumentReader& args, Reply reply) {
  auto url = args.text("url");
  auto user_agent = args.optional_text("userAgent");
  if (args.error()) return reply(Outcome::failure(*args.error()));
  host.run_task([url = std::move(url), user_agent = std::move(user_agent), reply] {
    http_get(url, user_agent, [reply](Outcome outcome) { reply(std::move(outcome)); });
  });
}

}  // namespace tovrello
