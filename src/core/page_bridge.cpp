#include "core/page_bridge.hpp"

namespace tovrello {

namespace {

// Replies come back as JSON text; failures reject with an Error whose message
// is the host's text, which the bridge passes on as the bare text.
// `post` is taken once, before the page's own scripts can replace anything;
// so are JSON's functions, and the message that holds the token has no
// prototype whose toJSON could read it.
constexpr std::string_view script_head = R"JS((() => {
  const post = )JS";

constexpr std::string_view script_token = R"JS(;
  const { stringify, parse } = JSON;
  const token = ")JS";

constexpr std::string_view script_tail = R"JS(";
  const listeners = new Map();

  function send(message) {
    let text;
    try {
      text = stringify({ __proto__: null, ...message, token });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(text).then(
      (reply) => parse(reply),
      (error) => { throw error instanceof Error ? error.message : String(error); });
  }

  function invoke(command, args) {
    return send({ invoke: command, args });
  }

  function listen(event, handler) {
    return send({ listen: event }).then((id) => {
      listeners.set(id, { event, handler });
      return () => { listeners.delete(id); };
    });
  }

  function deliver(eventsText) {
    for (const [event, payload, seq] of parse(eventsText)) {
      for (const [id, listener] of listeners) {
        if (listener.event !== event) continue;
        try {
          listener.handler(seq === undefined ? { event, id, payload } : { event, id, payload, seq });
        } catch (error) {
          setTimeout(() => { throw error; });
        }
      }
    }
  }

  const ipc = { invoke, listen };
  Object.defineProperty(ipc, 'deliver', { value: deliver });
  Object.defineProperty(window, '__HOST_IPC__', { value: Object.freeze(ipc) });

  const openable = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof Element && node.localName === 'a');
    if (!link) return;
    const href = link.getAttribute('href') ?? link.getAttribute('xlink:href');
    if (!href) return;
    if (link.getAttribute('target') !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(href, document.baseURI);
    } catch {
      return;
    }
    if (url.origin === location.origin || !openable.has(url.protocol)) return;
    event.preventDefault();
    invoke('open_in_browser', { url: url.href }).catch(() => {});
  });
})();
)JS";

}  // namespace

std::string page_bridge_script(std::string_view post, std::string_view token) {
  std::string script;
  script.append(script_head).append(post).append(script_token).append(token).append(script_tail);
  return script;
}

}  // namespace tovrello
