// Collected records survive: restarts, a kill of the host in the middle of a
// burst, a crash of the main page's web process. Cookies persist. Only the
// collector's top frame adds rows, and only the main page's downloads are
// reported as exports.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from './harness.mjs'
import { startPageServer } from './loopback_server.mjs'
import { openCollectionWindow } from './host_helpers.mjs'

const sleep = (ms) => new Promise((done) => setTimeout(done, ms))

const message = (data) => JSON.stringify({ id: 'website', data })

function record(i, extra = {}) {
  return { id: `j-${i}`, name: `Shop ${i}`, tel: [`+44 20 7946 ${1000 + i}`], lat: 51.5 + i / 1000, lng: -0.12,
    address: `${i} High Street`, city: 'London', country: '英国', keyword: 'shop', source: 'Yell黄页', ...extra }
}

/** Relays the records from a collection window and waits for every promise. */
function relay(host, label, records) {
  return host.evaluate(label, `
    const payloads = ${JSON.stringify(records.map(message))}
    return await Promise.all(payloads.map((payload) => __HOST_IPC__.invoke('call_main_window_js', { payload })))`)
}

const counter = (host) => host.evaluate('main', `
  const text = document.querySelector('.counter')?.textContent ?? ''
  return Number(text.replace(/[^0-9]/g, ''))`)

const waitForCount = (host, count, timeoutMs = 30000) => host.waitFor('main', `
  return Number((document.querySelector('.counter')?.textContent ?? '').replace(/[^0-9]/g, '')) === ${count}`,
{ timeoutMs })

const messages = (host, type) => host.evaluate('main', `
  return [...document.querySelectorAll('.el-message--${type}')].map((m) => m.textContent.trim())`)

const waitForMessage = (host, type, pattern, timeoutMs = 30000) => host.waitFor('main', `
  return [...document.querySelectorAll('.el-message--${type}')].map((m) => m.textContent.trim())
    .find((text) => new RegExp(${JSON.stringify(pattern.source)}).test(text))`, { timeoutMs })

const clickButton = (text) => `
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})
  if (!button) throw new Error('no button ' + ${JSON.stringify(text)})
  button.click()`

const switchOn = (label) => `
  const item = [...document.querySelectorAll('.el-form-item')].find((i) => i.textContent.includes(${JSON.stringify(label)}))
  item.querySelector('.el-switch').click()`

/** Exports the table as CSV and returns the file's text. */
async function exportCsv(host) {
  for (const name of readdirSync(host.downloadsDir)) rmSync(join(host.downloadsDir, name))
  await host.evaluate('main', "document.querySelectorAll('.el-message').forEach((m) => m.remove())")
  await host.evaluate('main', clickButton('导出数据'))
  await host.waitFor('main', "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === '导出CSV' && b.offsetParent)")
  await host.evaluate('main', clickButton('导出CSV'))
  await waitForMessage(host, 'success', /已导出到/, 60000)
  const [file] = readdirSync(host.downloadsDir)
  return readFileSync(join(host.downloadsDir, file), 'utf8')
}

const csvIds = (csv) => csv.trim().split(/\r?\n/).slice(1).map((line) => line.slice(line.lastIndexOf(',') + 1))

// The WebKit web processes below the host process, oldest first.
function webProcesses(hostPid) {
  const table = []
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      const close = stat.lastIndexOf(')')
      const fields = stat.slice(close + 2).split(' ')
      table.push({ pid: Number(name), comm: stat.slice(stat.indexOf('(') + 1, close), ppid: Number(fields[1]), start: Number(fields[19]) })
    } catch {}
  }
  const below = []
  const walk = (parent) => table.filter((p) => p.ppid === parent).forEach((p) => { below.push(p); walk(p.pid) })
  walk(hostPid)
  return below.filter((p) => p.comm.startsWith('WebKitWebProces')).sort((a, b) => a.start - b.start)
}

test('a restart brings back the same rows, order, mined contacts and counter; after a clear it starts empty', async () => {
  const server = await startPageServer({
    '/site.html': { body: '<p>site</p>' },
    '/shop.html': { body: '<p>Write to <a href="mailto:info@shop.example">us</a>, <a href="https://t.me/shopchat">chat</a></p>' },
  })
  let host = await startHost()
  const home = host.home
  try {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.evaluate('main', switchOn('官网深度挖掘联系方式'))
    await relay(host, label, [record(1), record(2, { website: `${server.origin}/shop.html` }), record(3), record(1)])
    await waitForCount(host, 3)
    const before = await exportCsv(host)
    assert.match(before, /info@shop\.example/)
    await host.close({ keepHome: true })

    host = await startHost({ home })
    await waitForMessage(host, 'success', /^已恢复上次的 3 条记录$/)
    await waitForCount(host, 3)
    assert.equal(await exportCsv(host), before)

    await host.evaluate('main', clickButton('清空表格'))
    await host.waitFor('main', "return document.querySelector('.counter') === null")
    await host.close({ keepHome: true })

    host = await startHost({ home })
    const second = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await relay(host, second, [record(1)])
    await waitForCount(host, 1)
    assert.deepEqual(await messages(host, 'success'), [])
    assert.deepEqual(csvIds(await exportCsv(host)), ['j-1'])
  } finally {
    await host.close()
    await server.close()
  }
})

test('a kill of the host in the middle of a 10,000-relay burst loses no resolved relay and adds none twice', async () => {
  const server = await startPageServer({ '/site.html': { body: '<p>site</p>' } })
  let host = await startHost()
  const home = host.home
  const burst = 10000
  try {
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await host.evaluate(label, `
      window.resolved = []
      const payloads = ${JSON.stringify(Array.from({ length: burst }, (_, i) => message(record(i))))}
      payloads.forEach((payload, i) => __HOST_IPC__.invoke('call_main_window_js', { payload }).then(() => window.resolved.push('j-' + i)))`)
    const killAt = 500 + Math.floor(Math.random() * (burst - 1500))
    const resolved = await host.waitFor(label, `return window.resolved.length >= ${killAt} && window.resolved.slice()`,
      { timeoutMs: 120000, intervalMs: 10 })
    await host.kill()

    host = await startHost({ home })
    const restored = await waitForMessage(host, 'success', /^已恢复上次的 \d+ 条记录$/, 60000)
    const count = Number(/\d+/.exec(restored)[0])
    assert.ok(count >= resolved.length, `${count} rows for ${resolved.length} resolved relays`)
    await waitForCount(host, count)
    const ids = csvIds(await exportCsv(host))
    assert.equal(ids.length, count)
    assert.equal(new Set(ids).size, ids.length, 'a row twice')
    const kept = new Set(ids)
    assert.deepEqual(resolved.filter((id) => !kept.has(id)), [], 'resolved relays missing from the table')
  } finally {
    await host.close()
    await server.close()
  }
})

test('the main page comes back after its web process is killed, with its rows and what was relayed meanwhile', async () => {
  const server = await startPageServer({ '/site.html': { body: '<p>site</p>' } })
  const host = await startHost()
  try {
    const mainProcesses = webProcesses(host.hostPid)
    assert.equal(mainProcesses.length, 1, JSON.stringify(mainProcesses))
    const label = await openCollectionWindow(host, { url: `${server.origin}/site.html` })
    await relay(host, label, [record(1), record(2), record(3)])
    await waitForCount(host, 3)
    await host.evaluate('main', 'window.beforeCrash = true')

    process.kill(mainProcesses[0].pid, 'SIGKILL')
    await relay(host, label, [record(4), record(5)])

    await waitForMessage(host, 'warning', /^主窗口页面意外终止，已重新载入$/)
    assert.equal(await host.evaluate('main', 'return window.beforeCrash === undefined'), true)
    await waitForCount(host, 5)
    await relay(host, label, [record(6)])
    await waitForCount(host, 6)
    assert.deepEqual(csvIds(await exportCsv(host)).sort(), ['j-1', 'j-2', 'j-3', 'j-4', 'j-5', 'j-6'])
  } finally {
    await host.close()
    await server.close()
  }
})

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
  const frameScript = (name) => `<script>
    const channel = window.webkit?.messageHandlers?.tovrello
    const tell = (outcome) => parent.postMessage({ frame: ${JSON.stringify(name)}, outcome }, '*')
    if (!channel) tell('no channel')
    else channel.postMessage(JSON.stringify({ invoke: 'call_main_window_js',
        args: { payload: ${JSON.stringify(message(record(0, { id: `forged-${name}` })))} } }))
      .then(() => tell('accepted'), (error) => tell('refused: ' + (error?.message ?? error)))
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

test("a collection page's download is saved but not reported to the main page as an export", async () => {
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
    await host.evaluate('main', download('1752570123000.csv'))
    await host.waitFor('main', 'return window.downloads.length > 0', { timeoutMs: 15000 })
    assert.deepEqual(await host.evaluate('main', 'return window.downloads'),
      [{ ok: true, file: join(host.downloadsDir, '1752570123000.csv') }])
  } finally {
    await host.close()
    await server.close()
  }
})
