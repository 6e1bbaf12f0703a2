// Hostile pages against the bridge in the real host: pages that replace the
// globals the bridge uses to steal its token, frames that post raw messages,
// and every command called with arguments of every odd shape.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow, rawChannelScript } from './host_helpers.mjs'

// A frame that has no bridge posts to the channel itself: forged tokens,
// odd texts and the relay; it reports the answers to its parent.
const framePage = `<!DOCTYPE html><script>
${rawChannelScript}
(async () => {
  const relay = { invoke: 'call_main_window_js', args: { payload: 'forged by a frame' } };
  const version = { invoke: 'get_app_version', args: {} };
  const answers = {
    guessedToken: await ask(version, '0'.repeat(32)),
    tokenOfWrongType: await ask(version, true),
    notText: await window.webkit.messageHandlers.tovrello.postMessage({ invoke: 'get_app_version' })
      .then((v) => ['ok', v], (e) => ['rejected', e.message]),
    relayWithoutToken: await ask(relay),
    relayWithGuessedToken: await ask(relay, 'f'.repeat(32)),
  };
  parent.postMessage(answers, '*');
})();
</script>`

const sitePage = '<!DOCTYPE html><html><body>site</body></html>'

// Every way a page may reach what the bridge does with its message before
// it is posted. What they saw is kept in window.seen.
const overrides = {
  'JSON.stringify': `const real = JSON.stringify;
    JSON.stringify = function (value, ...rest) { window.seen.push(value); return real.call(this, value, ...rest) }`,
  'Object.prototype.toJSON': `Object.defineProperty(Object.prototype, 'toJSON', { configurable: true,
    value() { window.seen.push(this); return this } })`,
  'Promise': `const RealPromise = Promise;
    window.Promise = function (executor) { window.seen.push(executor); return new RealPromise(executor) };
    Object.assign(window.Promise, { resolve: (v) => { window.seen.push(v); return RealPromise.resolve(v) },
      reject: (v) => { window.seen.push(v); return RealPromise.reject(v) } });
    const then = RealPromise.prototype.then;
    RealPromise.prototype.then = function (...args) { window.seen.push(this, ...args); return then.apply(this, args) }`,
  'Object.prototype setters': `for (const key of ['token', 'invoke', 'args'])
    Object.defineProperty(Object.prototype, key, { configurable: true, set(v) { window.seen.push(v) } })`,
  'String.prototype methods': `for (const name of ['toString', 'valueOf', 'toWellFormed', 'concat', 'slice'])
    if (String.prototype[name]) { const real = String.prototype[name];
      String.prototype[name] = function () { 'use strict'; window.seen.push(this); return real.apply(this, arguments) } }`,
}

// A 32-digit hex run anywhere in what the override saw is the token.
const leaksToken = `
  const texts = [];
  const walk = (value, depth) => {
    if (depth > 4 || value === null || value === undefined) return;
    if (typeof value === 'string') return texts.push(value);
    if (typeof value === 'function') return texts.push(Function.prototype.toString.call(value));
    if (typeof value !== 'object') return;
    for (const key of Reflect.ownKeys(value)) {
      texts.push(String(key));
      try { walk(value[key], depth + 1) } catch {}
    }
  };
  for (const value of window.seen) walk(value, 0);
  return texts.some((text) => /[0-9a-f]{32}/.test(text) || text === 'token')`

describe('hostile pages and the bridge', () => {
  let host, server, collection

  before(async () => {
    server = await startPageServer({ '/site.html': { body: sitePage }, '/frame.html': { body: framePage } })
    host = await startHost()
    collection = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
  })
  after(async () => {
    await host?.close()
    await server?.close()
  })

  for (const [name, override] of Object.entries(overrides)) {
    test(`a page that replaces ${name} never sees the bridge's token`, async () => {
      // A fresh document for each case: the old one is marked, so the wait sees the new one.
      await host.evaluate(collection, "window.stale = true; setTimeout(() => location.reload())")
      await host.waitFor(collection, "return document.readyState === 'complete' && !window.stale")
      const outcome = await host.evaluate(collection, `
        window.seen = [];
        ${override};
        const payload = JSON.stringify({ id: 'website', data: { id: 'x', name: 'n' } });
        await __HOST_IPC__.invoke('call_main_window_js', { payload });
        const failure = await __HOST_IPC__.invoke('http_get', { url: 'https://a.example/' }).catch((e) => e);
        const leaked = (() => { ${leaksToken} })();
        return { leaked, failure: String(failure) }`)
      assert.equal(outcome.leaked, false)
      assert.match(outcome.failure, /http_get is not allowed/)
    })
  }

  test('frames posting raw messages get no rights, whatever token they claim', async () => {
    const answers = await host.evaluate('main', `
      const answer = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(`${server.origin}/frame.html`)};
      document.body.append(frame);
      const answers = await answer;
      frame.remove();
      return answers`)
    assert.equal(answers.guessedToken[0], 'rejected')
    assert.match(answers.guessedToken[1], /get_app_version is not allowed/)
    assert.equal(answers.tokenOfWrongType[0], 'rejected')
    assert.deepEqual(answers.notText, ['rejected', 'malformed message: expected JSON text'])
  })

  test('a frame cannot relay records', async () => {
    const answers = await host.evaluate(collection, `
      const answer = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(`${server.origin}/frame.html`)};
      document.body.append(frame);
      return await answer`)
    assert.equal(answers.relayWithoutToken[0], 'rejected')
    assert.equal(answers.relayWithGuessedToken[0], 'rejected')
  })

  test('a collection page cannot navigate to the program\'s origin', async () => {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.evaluate(label, "setTimeout(() => { location.href = 'tovrello://app/index.html' })")
    await new Promise((resolve) => setTimeout(resolve, 2000))
    assert.equal(await host.evaluate(label, 'return location.protocol'), 'http:')
    await host.closeWindow(label)
  })

  // Shapes that no command accepts; every call settles with a text and the
  // host goes on. Calls that would succeed (quit, open a browser) are left out.
  const shapes = {
    'no arguments': 'undefined',
    'null': 'null',
    'an array': '[1, 2]',
    'a number': '5',
    'a text': '"url"',
    'every key of the wrong type': '{ url: 5, userAgent: 5, title: [], script: {}, fetchhook: "yes", payload: null, code: "1" }',
    'keys in another case': '{ URL: "https://a/", Payload: "x", Code: 1, FetchHook: false }',
    'a fractional code': '{ code: 1.5, url: 7 }',
    'a code beyond 32 bits': '{ code: 2 ** 31, url: false }',
    'a code below 32 bits': '{ code: -(2 ** 31) - 1, url: [] }',
    'a deeply nested value': '{ payload: 5, url: nested(10000), code: nested(10000) }',
    'a 5 MB key': '{ ["k".repeat(5 * 1024 * 1024)]: 1, payload: 1, url: 1, code: null }',
  }
  const commands = ['call_main_window_js', 'http_get', 'create_window_with_js', 'open_in_browser', 'exit_app', 'no_such_command']

  test('every command called with odd arguments rejects with a text and the host goes on', async () => {
    const windows = (await host.labels()).sort()
    const outcomes = await host.evaluate('main', `
      const nested = (depth) => { let value = []; while (depth-- > 0) value = [value]; return value };
      const outcomes = {};
      for (const [shape, args] of Object.entries({ ${Object.entries(shapes).map(([k, v]) => `${JSON.stringify(k)}: ${v}`).join(', ')} })) {
        for (const command of ${JSON.stringify(commands)}) {
          outcomes[command + ' with ' + shape] = await __HOST_IPC__.invoke(command, args)
            .then((v) => ['ok', v], (e) => [typeof e === 'string' ? 'rejected' : 'threw', String(e).slice(0, 200)]);
        }
      }
      return outcomes`, { timeoutMs: 120000 })
    for (const [call, [outcome, text]] of Object.entries(outcomes)) {
      assert.equal(outcome, 'rejected', `${call}: ${text}`)
      assert.ok(text.length > 0, call)
    }
    assert.deepEqual((await host.labels()).sort(), windows, 'no window was opened')
    assert.deepEqual(await host.evaluate('main', "return __HOST_IPC__.invoke('get_app_version', {})"), '25.7.15')
  })
})
