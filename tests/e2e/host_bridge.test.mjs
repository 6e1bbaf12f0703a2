// The bridge in the real host: relay, permission rule, argument rules,
// malformed messages and the built-in assets.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { invokeFromMain, openCollectionWindow, rawChannelScript } from './host_helpers.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'

// A cross-origin frame that talks to the message channel itself (frames get
// no bridge) and reports the answers to its parent.
const framePage = `<!DOCTYPE html><script>${rawChannelScript}
(async () => {
  const answers = { bridge: typeof window.__HOST_IPC__ };
  for (const command of ['http_get', 'create_window_with_js', 'get_app_version', 'open_in_browser', 'exit_app']) {
    answers[command] = await ask({ invoke: command, args: { url: 'https://a.example/', title: 't', script: '', fetchhook: false, code: 9 } });
  }
  answers.listen = await ask({ listen: 'call-event' });
  answers.relay = await ask({ invoke: 'call_main_window_js', args: { payload: 'from a frame' } });
  parent.postMessage(answers, '*');
})();
</script>`

const collectionPage = `<!DOCTYPE html><html><head><script>window.bridgeSeenByFirstScript = typeof window.__HOST_IPC__;</script></head><body>site</body></html>`

describe('bridge', () => {
  let host, server, collection

  before(async () => {
    server = await startPageServer({ '/site.html': { body: collectionPage }, '/next.html': { body: collectionPage }, '/frame.html': { body: framePage } })
    host = await startHost()
    collection = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
  })
  after(async () => {
    await host?.close()
    await server?.close()
  })

  test('the bridge is in place before a collection page runs its first script', async () => {
    assert.equal(await host.evaluate(collection, 'return window.bridgeSeenByFirstScript'), 'object')
  })

  test('relayed payloads reach the main page byte for byte', async () => {
    const payloads = [
      '{"id":"website","data":{"name":"He said \\"hi\\"","path":"C:\\\\x"}}',
      'quote " backslash \\ slash / end',
      'line\nbreak\r\nand\ttab',
      'separators \u2028 and \u2029',
      'astral \u{1F600} \u{20000} \u{10FFFF}',
      '',
      '</script><script>alert(1)</script>',
    ]
    await host.evaluate('main', `
      window.relayed = [];
      window.stopRelay = await __HOST_IPC__.listen('call-event', (event) => window.relayed.push(event));`)
    const results = await host.evaluate(collection, `
      const results = [];
      for (const payload of ${JSON.stringify(payloads)}) results.push(await __HOST_IPC__.invoke('call_main_window_js', { payload }));
      return results`)
    assert.deepEqual(results, payloads.map(() => null))
    await host.waitFor('main', `return window.relayed.length >= ${payloads.length}`)
    const events = await host.evaluate('main', 'window.stopRelay(); return window.relayed')
    assert.deepEqual(events.map((e) => e.payload).sort(), [...payloads].sort())
    for (const event of events) {
      assert.equal(event.event, 'call-event')
      assert.equal(typeof event.id, 'number')
    }
    await host.waitForLine('stderr', (line) => line === 'call_main_window_js: ')
  })

  test('a relay made while the page is being left still reaches the main page', async () => {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.evaluate('main', `
      window.relayedOnLeaving = [];
      window.stopLeaving = await __HOST_IPC__.listen('call-event', (event) => window.relayedOnLeaving.push(event.payload));`)
    await host.evaluate(label, `
      window.addEventListener('pagehide', () => __HOST_IPC__.invoke('call_main_window_js', { payload: 'left ' + location.pathname }));
      setTimeout(() => { location.href = location.href.replace('127.0.0.1', 'localhost').replace('site.html', 'next.html') })`)
    await host.waitFor('main', "return window.relayedOnLeaving.includes('left /site.html')")
    await host.evaluate('main', 'window.stopLeaving()')
    await host.closeWindow(label)
  })

  test('a collection page may only relay', async () => {
    const answers = await host.evaluate(collection, `
      const args = { url: 'https://a.example/', title: 't', script: '', fetchhook: false, code: 9, userAgent: 'x' };
      const answers = {};
      for (const command of ['http_get', 'create_window_with_js', 'get_app_version', 'open_in_browser', 'exit_app']) {
        answers[command] = await __HOST_IPC__.invoke(command, args).then((v) => ['ok', v], (e) => ['rejected', e]);
      }
      answers.listen = await __HOST_IPC__.listen('call-event', () => {}).then(() => ['ok'], (e) => ['rejected', e]);
      return answers`)
    for (const [command, [outcome, text]] of Object.entries(answers)) {
      assert.equal(outcome, 'rejected', command)
      assert.equal(typeof text, 'string', command)
      assert.match(text, new RegExp(command), command)
    }
    assert.deepEqual((await host.labels()).sort(), ['main', collection].sort(), 'no window was opened')
  })

  test('link clicks to other sites go to the opener, other clicks are left alone', async () => {
    const cases = [
      ['https://other.example/a', '_blank', {}, true],
      ['mailto:a@b.example', '_blank', {}, true],
      ['https://other.example/a', '', { ctrlKey: true }, true],
      ['https://other.example/a', '', { shiftKey: true }, true],
      ['https://other.example/a', '', {}, false],
      ['https://other.example/a', '_blank', { altKey: true }, false],
      ['https://other.example/a', '_blank', { metaKey: true }, false],
      ['https://other.example/a', '_blank', { button: 1 }, false],
      ['ftp://other.example/a', '_blank', {}, false],
      ['/same-origin', '_blank', {}, false],
    ]
    const intercepted = await host.evaluate(collection, `
      // Runs after the bridge's listener: records its decision, then keeps
      // the page where it is.
      let decided;
      const record = (event) => { decided = event.defaultPrevented; event.preventDefault(); };
      window.addEventListener('click', record);
      const results = [];
      for (const [href, target, init] of ${JSON.stringify(cases)}) {
        const link = document.createElement('a');
        link.href = href;
        if (target) link.target = target;
        const inner = link.appendChild(document.createElement('span'));
        document.body.append(link);
        inner.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...init }));
        link.remove();
        results.push(decided);
      }
      window.removeEventListener('click', record);
      return results`)
    assert.deepEqual(intercepted, cases.map((c) => c[3]))
  })

  test('a frame inside the main page gets nothing, not even the relay', async () => {
    const answers = await host.evaluate('main', `
      const answer = new Promise((resolve) => window.addEventListener('message', (e) => resolve(e.data), { once: true }));
      const frame = document.createElement('iframe');
      frame.src = ${JSON.stringify(`${server.origin}/frame.html`)};
      document.body.append(frame);
      const answers = await answer;
      frame.remove();
      return answers`)
    assert.equal(answers.bridge, 'undefined')
    for (const command of ['http_get', 'create_window_with_js', 'get_app_version', 'open_in_browser', 'exit_app']) {
      assert.equal(answers[command][0], 'rejected', command)
      assert.match(answers[command][1], new RegExp(command), command)
    }
    assert.deepEqual(answers.listen[0], 'rejected')
    assert.deepEqual(answers.relay, ['rejected', 'call_main_window_js is not allowed in this page'])
  })

  // The bridge sends the calls of a turn in one message; each settles as
  // its own result comes, not when the slowest of them does.
  test('calls made together settle one by one as their results come', async () => {
    let release
    const held = new Promise((resolve) => { release = resolve })
    const site = await startPageServer({
      '/fast': { type: 'text/plain', body: 'fast' },
      '/slow': (req, res) => held.then(() => { res.writeHead(200, { 'content-type': 'text/plain' }); res.end('slow') }),
    })
    try {
      const afterFast = await host.evaluate('main', `
        window.settled = [];
        const get = (path) => __HOST_IPC__.invoke('http_get', { url: '${site.origin}' + path })
          .then((text) => window.settled.push(text));
        window.slowSettled = get('/slow');
        await get('/fast');
        return [...window.settled]`)
      assert.deepEqual(afterFast, ['fast'])
      release()
      assert.deepEqual(await host.evaluate('main', 'await window.slowSettled; return window.settled'), ['fast', 'slow'])
    } finally {
      release()
      await site.close()
    }
  })

  test('the main page gets the version and the opener refuses other schemes', async () => {
    assert.deepEqual(await invokeFromMain(host, 'get_app_version', {}), ['ok', '25.7.15'])
    for (const url of ['file:///etc/passwd', 'javascript:alert(1)', 'example.com']) {
      const [outcome, text] = await invokeFromMain(host, 'open_in_browser', { url })
      assert.equal(outcome, 'rejected')
      assert.ok(text.includes(url), text)
    }
  })

  test('malformed messages and bad arguments reject with clear texts', async () => {
    const raw = await host.evaluate('main', `
      const channel = window.webkit.messageHandlers.tovrello;
      const send = (message) => channel.postMessage(message).then((v) => ['ok', v], (e) => ['rejected', e.message]);
      return [await send(5), await send({ invoke: 'get_app_version' }), await send('not json'), await send('[1]'),
              await send('{}'), await send('{"invoke":5}'), await send('{"invoke":"exit_app","args":[3]}')]`)
    for (const [outcome, text] of raw) {
      assert.equal(outcome, 'rejected')
      assert.match(text, /malformed message|must be an object/)
    }

    const cases = [
      ['no_such_command', {}, /unknown command: no_such_command/],
      ['call_main_window_js', { payload: 5 }, /"payload" of call_main_window_js must be text/],
      ['call_main_window_js', {}, /"payload" of call_main_window_js is missing/],
      ['create_window_with_js', { title: 't', url: 'https://a/', script: '', fetchhook: 'yes' }, /"fetchhook" of create_window_with_js must be a boolean/],
      ['create_window_with_js', { title: 't', url: 'no-scheme', script: '', fetchhook: false }, /not an absolute address: no-scheme/],
      ['http_get', { url: 'https://a/', userAgent: 5 }, /"userAgent" of http_get must be text/],
      ['exit_app', { code: '3' }, /"code" of exit_app must be an integer/],
      ['open_in_browser', { URL: 'https://a/' }, /"url" of open_in_browser is missing/],
    ]
    const relayLines = host.stderr.filter((line) => line.startsWith('call_main_window_js: ')).length
    for (const [command, args, expected] of cases) {
      const [outcome, text] = await invokeFromMain(host, command, args)
      assert.equal(outcome, 'rejected', command)
      assert.match(text, expected)
    }
    assert.equal(host.stderr.filter((line) => line.startsWith('call_main_window_js: ')).length, relayLines,
      'a refused relay writes no line')
    assert.deepEqual((await host.labels()).sort(), ['main', collection].sort())
  })

  test('a 10 MB relay arrives whole and the host goes on', async () => {
    const length = await host.evaluate('main', `
      const big = 'x'.repeat(10 * 1024 * 1024) + '\\u2028end';
      const received = new Promise((resolve) => __HOST_IPC__.listen('call-event', (e) => resolve(e.payload)));
      await __HOST_IPC__.invoke('call_main_window_js', { payload: big });
      const payload = await received;
      return payload === big ? payload.length : -1`)
    assert.equal(length, 10 * 1024 * 1024 + 4)
    assert.deepEqual(await invokeFromMain(host, 'get_app_version', {}), ['ok', '25.7.15'])
  })

  test('built-in assets are served byte for byte, unknown paths answer 404', async () => {
    const jquery = readFileSync(join(buildDir, 'web-test/script/lib/jquery.js'), 'utf8')
    const logo = readFileSync(join(buildDir, 'web-test/logos/yell.png')).toString('base64')
    const served = await host.evaluate('main', `
      const js = await fetch('/script/lib/jquery.js');
      const png = await fetch('/logos/yell.png');
      const bytes = new Uint8Array(await png.arrayBuffer());
      let binary = '';
      for (const byte of bytes) binary += String.fromCharCode(byte);
      const missing = await fetch('/no/such/file.js');
      return { js: await js.text(), jsType: js.headers.get('content-type'), png: btoa(binary),
               pngType: png.headers.get('content-type'), missing: missing.status }`)
    assert.equal(served.js, jquery)
    assert.match(served.jsType, /^text\/javascript/)
    assert.equal(served.png, logo)
    assert.equal(served.pngType, 'image/png')
    assert.equal(served.missing, 404)
  })

  test('rights follow the document in the main window', async () => {
    await host.evaluate('main', "setTimeout(() => { location.href = '/test/probe.html' })")
    await host.waitFor('main', "return location.pathname === '/test/probe.html' && document.readyState === 'complete'")
    assert.equal(await host.evaluate('main', 'return window.bridgeSeenByFirstScript'), 'object')
    assert.deepEqual(await invokeFromMain(host, 'get_app_version', {}), ['ok', '25.7.15'])

    await host.evaluate('main', `setTimeout(() => { location.href = ${JSON.stringify(`${server.origin}/site.html`)} })`)
    await host.waitFor('main', "return location.protocol === 'http:' && document.readyState === 'complete'")
    const [outcome, text] = await invokeFromMain(host, 'get_app_version', {})
    assert.equal(outcome, 'rejected')
    assert.match(text, /get_app_version/)
  })
})
