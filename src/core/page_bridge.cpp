#include "core/page_bridge.hpp"

namespace tovrello {

namespace {

// The calls a document makes in one turn of its event loop go to the host
// in one message, in the order they were made. Results come back as the
// answers to the document's own messages, as the JSON text of a list of
// [id, ok, value]: the value of a result, or the host's failure text. While
// calls wait, the bridge keeps one message posted for the host to answer;
// the host holds it until results are there.
// A turn's calls also go out at once before the page opens a dialog that
// holds its thread (alert, confirm, prompt, print): the turn ends only when
// the user closes it, and a crash or a closed program meanwhile would lose
// them.
// `post` is taken once, before the page's own scripts can replace anything;
// so are JSON's functions, Promise, queueMicrotask, Reflect.apply and the
// dialog functions, and the message that holds the token is put together
// from texts alone.
constexpr std::string_view script_head = R"JS((() => {
  const post = )JS";

constexpr std::string_view script_token = R"JS(;
  const { stringify, parse } = JSON;
  const { apply } = Reflect;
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
  let batchStart = 1;         // the id of the first call not yet posted
  let flushQueued = false;    // the end of this turn will post the batch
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
    batch = batch === '' ? text : batch + ',' + text;
    const promise = new HostPromise((resolve, reject) => waiting.set(id, { resolve, reject }));
    if (!flushQueued) {
      flushQueued = true;
      later(endOfTurn);
    }
    return promise;
  }

  function endOfTurn() {
    flushQueued = false;
    if (batch !== '') flush();
  }

  // Posts the calls not yet posted; with none, the empty batch asks for
  // results.
  function flush() {
    const calls = batch;
    batch = '';
    batchStart = nextId;
    postCalls(calls);
  }

  function postCalls(calls) {
    posted += 1;
    let answer;
    try {
      answer = post('{"token":"' + token + '","document":"' + documentName + '","calls":[' + calls + ']}');
    } catch (error) {
      answer = new HostPromise((resolve, reject) => reject(error));
    }
    answer.then(settle, (error) => refuse(error instanceof Error ? error.message : String(error)));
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

  for (const name of ['alert', 'confirm', 'prompt', 'print']) {
    const open = window[name];
    window[name] = {
      [name](...args) {
        if (batch !== '') flush();
        return apply(open, window, args);
      },
    }[name];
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
