// Mining hostile web sites in the real host: a redirect loop, an endless
// body and a page full of things that load or run in a browser. Every record
// still reaches the table, and nothing on a fetched page loads or runs.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { waitForRecordsPage } from './host_helpers.mjs'

let host, site
const requests = []
let endlessClosedByClient

const ran = (n) => `__HOST_IPC__.invoke('call_main_window_js', { payload: JSON.stringify({ id: 'website', data: { id: 'ran-${n}', name: 'ran' } }) })`
// Everything here loads or runs in a browsing context; a parsed page must do none of it.
const trapPage = (origin) => `<!DOCTYPE html><html><head>
  <meta http-equiv="refresh" content="0; url=${origin}/load/refresh">
  <base href="${origin}/load/base/">
  <link rel="preload" as="script" href="${origin}/load/preload.js"><link rel="prefetch" href="${origin}/load/prefetch">
  <link rel="icon" href="${origin}/load/icon.png"><link rel="stylesheet" href="relative.css">
  <style>@import url(${origin}/load/import.css); body { background: url(${origin}/load/bg.png) }</style>
  <script type="module">${ran(1)}</script><script src="${origin}/load/script.js"></script>
  </head><body onload="${ran(2)}" style="background-image: url(${origin}/load/inline-bg.png)">
  <img srcset="${origin}/load/srcset.png 2x" src="x" onerror="${ran(3)}">
  <svg onload="${ran(4)}"><image href="${origin}/load/svg.png"/></svg>
  <object data="${origin}/load/object"></object><embed src="${origin}/load/embed">
  <video poster="${origin}/load/poster.png" src="${origin}/load/video.mp4" autoplay></video>
  <audio src="${origin}/load/audio.mp3" autoplay></audio><input type="image" src="${origin}/load/input.png">
  <iframe srcdoc="<script>parent.${ran(5)}</script>"></iframe><iframe src="${origin}/load/frame"></iframe>
  <details open ontoggle="${ran(6)}"><summary>s</summary></details>
  <form action="${origin}/load/form"><input autofocus onfocus="${ran(7)}"></form>
  <a href="tel:+44 20 7946 0958">call</a> Mail trap@site.example
  </body></html>`

before(async () => {
  site = await startPageServer({
    // Every hop of the loop redirects to the next.
    '/loop': (req, res) => {
      requests.push('/loop')
      const hop = Number(new URL(req.url, 'http://x').searchParams.get('hop') ?? 0)
      res.writeHead(302, { location: `/loop?hop=${hop + 1}` })
      res.end()
    },
    // A body that never ends: it stops only when the host hangs up.
    '/endless': (req, res) => {
      requests.push('/endless')
      res.writeHead(200, { 'content-type': 'text/html' })
      const chunk = Buffer.alloc(1 << 20, 'a')
      const pump = () => { while (res.write(chunk)); }
      res.on('drain', pump)
      res.on('close', () => endlessClosedByClient())
      pump()
    },
    '/trap': (req, res) => {
      requests.push('/trap')
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
      res.end(trapPage(site.origin))
    },
    ...Object.fromEntries(['refresh', 'preload.js', 'prefetch', 'icon.png', 'import.css', 'bg.png', 'script.js',
      'inline-bg.png', 'srcset.png', 'svg.png', 'object', 'embed', 'poster.png', 'video.mp4', 'audio.mp3',
      'input.png', 'frame', 'form', 'base/relative.css', 'base/x'].map((name) => [`/load/${name}`, (req, res) => {
      requests.push(req.url)
      res.end('')
    }])),
  })
  host = await startHost()
})

after(async () => {
  await host?.close()
  await site?.close()
})

const relay = (data) => host.evaluate('main', `
  await __HOST_IPC__.invoke('call_main_window_js', { payload: ${JSON.stringify(JSON.stringify({ id: 'website', data }))} })`)

test('records whose sites loop, never end or lay traps all reach the table, and nothing on the pages runs', async () => {
  await waitForRecordsPage(host, { timeoutMs: 20000 })
  await host.evaluate('main', `
    const item = [...document.querySelectorAll('.el-form-item')].find((i) => i.textContent.includes('官网深度挖掘联系方式'))
    item.querySelector('.el-switch').click()`)
  const endlessClosed = new Promise((resolve) => { endlessClosedByClient = resolve })

  await relay({ id: 'loop', name: 'Loop', website: `${site.origin}/loop`, tel: ['+1'] })
  await relay({ id: 'endless', name: 'Endless', website: `${site.origin}/endless`, tel: ['+2'] })
  await relay({ id: 'trap', name: 'Trap', website: `${site.origin}/trap`, tel: ['+3'] })

  const rows = await host.waitFor('main', `
    const rows = [...document.querySelectorAll('.el-table-v2__body .el-table-v2__row')].map((row) =>
      [...row.querySelectorAll('.el-table-v2__row-cell')].map((cell) => cell.textContent.trim()))
    return rows.length === 3 && rows.every((cells) => cells[0] !== '') && rows`, { timeoutMs: 60000 })
  await endlessClosed
  await new Promise((resolve) => setTimeout(resolve, 500)) // anything a page started would show by now

  const byName = Object.fromEntries(rows.map((cells) => [cells[2], { phone: cells[3], email: cells[4] }]))
  assert.deepEqual(byName, {
    Loop: { phone: '+1', email: '' },
    Endless: { phone: '+2', email: '' },
    Trap: { phone: '+3,+44 20 7946 0958', email: 'trap@site.example' },
  })
  // The loop is followed nine times and the tenth redirect ends the call.
  assert.equal(requests.filter((r) => r === '/loop').length, 10)
  assert.deepEqual(requests.filter((r) => r !== '/loop').sort(), ['/endless', '/trap'])
  assert.equal(await host.evaluate('main', "return document.querySelectorAll('.el-table-v2__body .el-table-v2__row').length"), 3,
    'no record came from a fetched page')
})
