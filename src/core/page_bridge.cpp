#include "core/page_bridge.hpp"

namespace tovrello {

namespace {

// The calls a document makes in one turn of its event loop go to the host
// in one message. Results come back as the answers to the document's own
// messages, as the JSON text of a list of [id, ok, value]: the value of a
// result, or the host's failure text. While calls wait, the bridge keeps one
// message posted for the host to answer; the host holds it until results
// are there.
// `post` is taken once, before the page's own scripts can replace anything;
// so are JSON's functions, Promise and queueMicrotask, and the message that
// holds the token is put together from texts alone.
constexpr std::string_view script_head = R"JS((() => {
  const post = )JS";

constexpr std::string_view script_large = R"JS(;
  const largeText = )JS";

constexpr std::string_view script_token = R"JS(;
  const { stringify, parse } = JSON;
  const HostPromise = Promise;
  const later = queueMicrotask.bind(window);
  const token = ")JS";

constexpr std::string_view script_tail = R"JS(";
  // The host keeps each document's results apart under this name.
  const documentName = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join('-');
  const listeners = new Map();
  const waiting = new Map();  // call id -> { resolve, reject }
  let nextId = 1;
  let batch = '';             // the JSON texts of the calls not yet posted, comma-separated
  const largeCalls = new Map(); // call id -> the JSON text of a call not yet posted that goes alone
  let batchStart = 1;         // the id of the first call not yet posted
  let posted = 0;             // messages posted and not yet answered

  function call(fields) {
    const id = nextId;
    let text;
    try {
      text = stringify({ __proto__: null, id, ...fields });
    } catch (error) {
      return new HostPromise((resolve, reject) => reject(String(error)));
    }
    nextId += 1;
    if (batch === '' && largeCalls.size === 0) later(flush);
    if (text.length > largeText) largeCalls.set(id, text);
    else batch = batch === '' ? text : batch + ',' + text;
    return new HostPromise((resolve, reject) => waiting.set(id, { resolve, reject }));
  }

  // A call of megabytes (a relayed record) goes in a message of its own
  // after the turn's other calls, which the host and the page they reach
  // then take first. An empty batch still goes when nothing else does: it
  // asks for results.
  function flush() {
    if (batch !== '' || largeCalls.size === 0) postCalls(batch);
    for (const [, text] of largeCalls) postCalls(text);
    largeCalls.clear();
    batch = '';
    batchStart = nextId;
  }

  function postCalls(calls) {
    posted += 1;
    post('{"token":"' + token + '","document":"' + documentName + '","calls":[' + calls + ']}')
      .then(settle, (error) => refuse(error instanceof Error ? error.message : String(error)));
  }

  function settle(resultsText) {
    posted -= 1;
    for (const [id, ok, value] of parse(resultsText)) {
      const waiter = waiting.get(id);
      if (!waiter) continue;
      waiting.delete(id);
      if (ok) waiter.resolve(value);
      else waiter.reject(value);
    }
    keepAsking();
  }

  // The host answers no message of this document any more: every call it
  // was sent fails with the host's text.
  function refuse(text) {
    posted -= 1;
    for (const [id, waiter] of waiting) {
      if (id >= batchStart) break;
      waiting.delete(id);
      waiter.reject(text);
    }
    keepAsking();
  }

  function keepAsking() {
    if (posted === 0 && batch === '' && waiting.size > 0) flush();
  }

  function invoke(command, args) {
    return call({ invoke: command, args });
  }

  function listen(event, handler) {
    return call({ listen: event }).then((id) => {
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
  auto large = std::to_string(large_text_bytes);
  script.append(script_head).append(post).append(script_large).append(large);
  script.append(script_token).append(token).append(script_tail);
  return script;
}

}  // namespace tovrello
