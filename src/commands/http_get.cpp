#include "commands/http_get.hpp"

#include "core/diagnostics.hpp"
#include "net/limits.hpp"

#include <dlfcn.h>

namespace tovrello {

namespace {

// dlopen, not GModule: the search starts from the run path of the object
// that asks, and only this executable's names the program's library folder.
LoadedEngine load_engine() {
  void* module = dlopen(ENGINE_MODULE_FILE, RTLD_NOW | RTLD_LOCAL);
  if (!module) return {nullptr, std::string("the HTTP engine cannot be loaded: ") + dlerror()};
  const auto* engine = static_cast<const net::EngineModule*>(dlsym(module, net::engine_module_symbol));
  if (!engine) return {nullptr, std::string("the HTTP engine module has no ") + net::engine_module_symbol};
  return {engine, {}};
}

}  // namespace

const LoadedEngine& http_engine() {
  static const LoadedEngine loaded = load_engine();
  return loaded;
}

void http_get(const std::string& url, const std::optional<std::string>& user_agent, std::function<void(Outcome)> done) {
  write_line(stdout, "url: ", url);

  const LoadedEngine& loaded = http_engine();
  if (!loaded.engine) return done(Outcome::failure(net::request_failed + loaded.error));
  loaded.engine->fetch(url, user_agent.value_or(net::builtin_user_agent),
                       [done = std::move(done)](net::FetchResult result) {
                         if (!result.failure.empty()) return done(Outcome::failure(std::move(result.failure)));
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
