// What a site's page in a collection window keeps and what it cannot do:
// its cookies persist; a frame cannot relay, only the collector's top frame
// adds rows; its downloads are saved and told in its own window, never
// reported as exports.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow, rawChannelScript } from './host_helpers.mjs'
import { csvIds, exportCsv, message, record, relay, waitForCount } from './table_helpers.mjs'

const sleep = (ms) => new Promise((done) => setTimeout(done, ms))

test('a cookie with Max-Age and local storage are still there at the next start', async () => {
  const cookiesSeen = []
  const server = await startPageServer({
    '/set.html': (req, res) => {
      res.writeHead(200, { 'content-type': 'text/html', 'set-cookie': 'kept=yes; Max-Age=86400; Path=/' })
      res.end('<p>set</p>')
    },
    '/echo.html': (req, res) => {
      cookiesSeen.push(req.headers.cookie ?? '')
      res.writeHead(200, { 'content-type': 'text/html' })
      res.end('<p>echo</p>')
    },
  })
  let host = await startHost()
  const home = host.home
  try {
    const first = await openCollectionWindow(host, { url: `${server.origin}/set.html` })
    await host.evaluate(first, "localStorage.setItem('kept', 'yes')")
    await host.close({ keepHome: true })

    host = await startHost({ home })
    const second = await openCollectionWindow(host, { url: `${server.origin}/echo.html` })
    assert.match(cookiesSeen.at(-1), /(^|; )kept=yes(;|$)/)
    assert.equal(await host.evaluate(second, "return localStorage.getItem('kept')"), 'yes')
  } finally {
    await host.close()
    await server.close()
  }
})

test('a raw relay message from a frame is refused and adds no row; the top frame still relays', async () => {
  const frameScript = (name) => `<script>${rawChannelScript}
    const tell = (outcome) => parent.postMessage({ frame: ${JSON.stringify(name)}, outcome }, '*')
    if (!window.webkit?.messageHandlers?.tovrello) tell('no channel')
    else ask({ invoke: 'call_main_window_js',
        args: { payload: ${JSON.stringify(message(record(0, { id: `forged-${name}` })))} } })
      .then(([outcome, value]) => tell(outcome === 'ok' ? 'accepted' : 'refused: ' + value))
  </script>`
  const other = await startPageServer({ '/frame.html': { body: frameScript('cross-origin') } })
  const server = await startPageServer({
    '/frame.html': { body: frameScript('same-origin') },
    '/framed.html': { body: `<script>
        window.outcomes = {}
        addEventListener('message', (event) => { window.outcomes[event.data.frame] = event.data.outcome })
      </script>
      <iframe src="/frame.html"></iframe>
      <iframe src="${other.origin}/frame.html"></iframe>
      <iframe src="data:text/html;charset=utf-8,${encodeURIComponent(frameScript('data'))}"></iframe>` },
  })
  const host = await startHost()
  try {
    const label = await openCollectionWindow(host, { url: `${server.origin}/framed.html` })
    const outcomes = await host.waitFor(label, 'return Object.keys(window.outcomes).length === 3 && window.outcomes')
    // A frame either has no channel at all or is refused by the host.
    for (const [frame, outcome] of Object.entries(outcomes))
      assert.match(outcome, /^(refused: call_main_window_js is not allowed in this page|no channel)$/, frame)

    await relay(host, label, [record(1)])
    await waitForCount(host, 1)
    assert.deepEqual(csvIds(await exportCsv(host)), ['j-1'])
    assert.deepEqual(host.stderr.filter((line) => line.includes('forged-')), [])
  } finally {
    await host.close()
    await server.close()
    await other.close()
  }
})

test("a collection page's download is saved and told in its window, not reported to the main page as an export", async () => {
  const server = await startPageServer({ '/site.html': { body: '<p>site</p>' } })
  const host = await startHost()
  const download = (name) => `
    const link = document.createElement('a')
    link.href = URL.createObjectURL(new Blob(['a,b\\n'], { type: 'text/csv' }))
    link.download = ${JSON.stringify(name)}
    document.body.append(link)
    link.click()
    link.remove()`
  try {
    await host.evaluate('main', `
      window.downloads = []
      await __HOST_IPC__.listen('download-done', (event) => window.downloads.push(event.payload))`)
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.evaluate(label, download('from-site.csv'))
    const sitePath = join(host.downloadsDir, 'from-site.csv')
    for (const deadline = Date.now() + 15000; !existsSync(sitePath);) {
      assert.ok(Date.now() < deadline, 'the site download was not saved')
      await sleep(100)
    }
    let told = await host.windowTexts(label)
    for (const deadline = Date.now() + 5000; !told.texts.length && Date.now() < deadline; await sleep(100)) {
      told = await host.windowTexts(label)
    }
    assert.deepEqual(told, { texts: [`已下载到 ${sitePath}`], buttons: ['关闭'] })
    await host.pressWindowButton(label, '关闭')
    assert.deepEqual(await host.windowTexts(label), { texts: [], buttons: [] })
    await host.evaluate('main', download('1752570123000.csv'))
    await host.waitFor('main', 'return window.downloads.length > 0', { timeoutMs: 15000 })
    assert.deepEqual(await host.evaluate('main', 'return window.downloads'),
      [{ ok: true, file: join(host.downloadsDir, '1752570123000.csv') }])
    assert.deepEqual(await host.windowTexts('main'), { texts: [], buttons: [] }, 'an export is told by the page itself')
  } finally {
    await host.close()
    await server.close()
  }
})
