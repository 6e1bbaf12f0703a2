// Collection windows in the real host: labels, load lines, the collection
// script at every finished load and the fetch hook at every started one.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow, startOfNextSecond } from './host_helpers.mjs'

const sitePage = (next) => `<!DOCTYPE html><html><head>
<script>window.bridgeSeenByFirstScript = typeof window.__HOST_IPC__;</script>
</head><body><a id="next" href="${next}">next</a></body></html>`

// Counts its runs per document and collects what the fetch hook delivers.
const collectorScript = `
window.scriptRuns = (window.scriptRuns || 0) + 1;
window.received = window.received || [];
function ReceiveFetchRes(url, text) { window.received.push([url, text]); }
`

const sleep = 'await new Promise((done) => setTimeout(done, 300));'

describe('collection windows', () => {
  let host, server

  before(async () => {
    server = await startPageServer({
      '/page1.html': { body: sitePage('/page2.html') },
      '/page2.html': { body: sitePage('/page1.html') },
      '/data.json': { type: 'application/json', body: '{"a":"ü"}' },
      '/missing': { status: 404, body: '<h1>gone</h1>' },
    })
    host = await startHost()
  })
  after(async () => {
    await host?.close()
    await server?.close()
  })

  test('a window gets a seconds label, both load lines and the script after the bridge', async () => {
    const url = `${server.origin}/page1.html`
    const label = await openCollectionWindow(host, { url, script: collectorScript })
    assert.match(label, /^[1-9]\d{9}$/)
    assert.ok(Math.abs(Number(label) - Date.now() / 1000) < 60)
    await host.waitForLine('stdout', (line) => line === `页面开始加载: ${url}`)
    await host.waitForLine('stdout', (line) => line === `页面加载完成: ${url}`)
    await host.waitFor(label, 'return window.scriptRuns === 1')
    assert.equal(await host.evaluate(label, 'return window.bridgeSeenByFirstScript'), 'object')
    await host.closeWindow(label)
  })

  test('two creations in the same second: the second names the taken label', async () => {
    await startOfNextSecond()
    const outcomes = await host.evaluate('main', `
      const args = { title: 't', url: ${JSON.stringify(`${server.origin}/page1.html`)}, script: '', fetchhook: false };
      const calls = [__HOST_IPC__.invoke('create_window_with_js', args), __HOST_IPC__.invoke('create_window_with_js', args)];
      return (await Promise.allSettled(calls)).map((r) => r.status === 'fulfilled' ? ['ok', r.value] : ['rejected', r.reason])`)
    const labels = (await host.labels()).filter((l) => l !== 'main')
    assert.equal(labels.length, 1)
    assert.deepEqual(outcomes[0], ['ok', null])
    assert.equal(outcomes[1][0], 'rejected')
    assert.ok(outcomes[1][1].includes(labels[0]), outcomes[1][1])

    await startOfNextSecond()
    const later = await openCollectionWindow(host, { url: `${server.origin}/page1.html` })
    assert.notEqual(later, labels[0])
    await host.closeWindow(labels[0])
    await host.closeWindow(later)
  })

  describe('with the fetch hook', () => {
    let label
    before(async () => {
      label = await openCollectionWindow(host, { url: `${server.origin}/page1.html`, script: collectorScript, fetchhook: true })
    })
    after(() => host.closeWindow(label))

    test('error bodies and request objects are delivered, failed fetches are not', async () => {
      const result = await host.evaluate(label, `
        const before = window.received.length;
        const missing = await fetch('/missing');
        const ownBody = await missing.text();
        const request = new Request('/data.json');
        const data = await (await fetch(request)).json();
        let failed = false;
        try { await fetch('http://127.0.0.1:9/') } catch { failed = true }
        ${sleep}
        const got = window.received.slice(before);
        return {
          status: missing.status, ownBody, data, failed,
          got: got.map(([url, text]) => [url instanceof Request ? 'request ' + url.url : url, text]).sort(),
          sameRequest: got.some(([url]) => url === request),
        }`)
      assert.equal(result.status, 404)
      assert.equal(result.ownBody, '<h1>gone</h1>')
      assert.deepEqual(result.data, { a: 'ü' })
      assert.equal(result.failed, true)
      assert.deepEqual(result.got, [['/missing', '<h1>gone</h1>'], [`request ${server.origin}/data.json`, '{"a":"ü"}']])
      assert.equal(result.sameRequest, true)
    })

    test('the hook evaluated a second time leaves one wrapper', async () => {
      const hook = await host.fetchHookText()
      assert.match(hook, /^const realFetch = window\.fetch;/)
      const result = await host.evaluate(label, `
        const wrapper = window.fetch;
        const errors = [];
        window.addEventListener('error', (e) => errors.push(e.message));
        const script = document.createElement('script');
        script.textContent = ${JSON.stringify(hook)};
        document.head.append(script);
        const before = window.received.length;
        await (await fetch('/data.json')).text();
        ${sleep}
        return { same: window.fetch === wrapper, deliveries: window.received.length - before, errors: errors.length }`)
      assert.deepEqual(result, { same: true, deliveries: 1, errors: 1 })
    })

    test('following a link runs the hook and the script again in the new document', async () => {
      await host.evaluate(label, "setTimeout(() => document.getElementById('next').click())")
      await host.waitFor(label, "return location.pathname === '/page2.html' && window.scriptRuns === 1")
      await host.waitForLine('stdout', (line) => line === `页面开始加载: ${server.origin}/page2.html`)
      await host.waitForLine('stdout', (line) => line === `页面加载完成: ${server.origin}/page2.html`)
      const delivered = await host.evaluate(label, `
        await (await fetch('/data.json')).text();
        ${sleep}
        return window.received.map(([url]) => url)`)
      assert.deepEqual(delivered, ['/data.json'])
    })
  })

  test('a window without the hook never has fetch replaced', async () => {
    const label = await openCollectionWindow(host, { url: `${server.origin}/page1.html`, script: collectorScript })
    const result = await host.evaluate(label, `
      await (await fetch('/data.json')).text();
      ${sleep}
      return { native: fetch.toString().includes('[native code]'), received: window.received.length,
               realFetch: typeof realFetch }`)
    assert.deepEqual(result, { native: true, received: 0, realFetch: 'undefined' })
    await host.closeWindow(label)
  })
})
