/*
 * Exports the shared HTTP engine as a constant table of function pointers under an unmangled C
 * name, so that it can be found by symbol.
 */
#include "net/engine_module.hpp"

#include "net/http_engine.hpp"

#include <utility>

namespace net = tovrello::net;

// Named by net::engine_module_symbol.
extern "C" __attribute__((visibility("default"))) const net::EngineModule tovrello_net_engine{
    // Neither lambda captures anything, which is what lets it convert to a plain function pointer.
    [](const std::string& url, const std::string& user_agent, std::function<void(net::FetchResult)> done) {
      net::HttpEngine::shared().fetch(net::FetchRequest{url, user_agent}, std::move(done));
    },
    [] { return net::HttpEngine::shared().memory_held(); },
};
