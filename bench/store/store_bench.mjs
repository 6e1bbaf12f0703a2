// Records store benchmarks in the test host under Xvfb, each against a
// baseline measured in the same run:
//   start-up: host start until the table is usable (counter and first rows
//             shown) with STORED rows in the store, against an empty store;
//   memory:   PSS of the host's whole process tree (smaps_rollup) three
//             seconds after that, the same two stores;
//   jump:     the table scrolled to its end, until the last row is shown;
//   burst:    BURST relays into the table holding STORED rows, against a page
//             of the same host that only counts the events: handling time
//             and the page's longest task;
//   relay:    10,000 relays of 400 B until delivered and settled, against the
//             same host without a store file (TOVRELLO_TEST_JOURNAL=off).
// Nothing waits for a fixed time but the settling pauses before a measure.
// usage: node bench/store/store_bench.mjs [stored] [burst]
//        (default 1000000 and 100000; TOVRELLO_BUILD_DIR, default build)
import { spawnSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { startPageServer } from '../../tests/e2e/loopback_server.mjs'
import { descendants, processTable } from '../../tests/e2e/processes.mjs'
import { openCountOnlyPage, probe, startSending } from '../page/records.mjs'

const STORED = Number(process.argv[2] ?? 1_000_000)
const BURST = Number(process.argv[3] ?? 100_000)
const buildDir = resolve(process.env.TOVRELLO_BUILD_DIR ?? 'build')
const hostPath = join(buildDir, 'tests/tovrello-test-host')
const fillPath = join(buildDir, 'bench/store/fill_store')
const RELAYS = 10000
const WAIT = { intervalMs: 50 }

const pause = (ms) => new Promise((done) => setTimeout(done, ms))
const dataFolder = (home) => join(home, '.local/share/com.kesmar.tovrelloapp')
const grouped = (n) => n.toLocaleString('en-US')

function pssBytes(hostPid) {
  let total = 0
  for (const { pid } of [{ pid: hostPid }, ...descendants(processTable(), hostPid)]) {
    try {
      const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))
      if (match) total += Number(match[1]) * 1024
    } catch {}
  }
  return total
}

// The table is usable: mounted, with the counter and the first row's name
// when the store holds rows.
const usable = (rows) => rows === 0
  ? "return document.querySelector('.el-table-v2') !== null"
  : `return (document.querySelector('.counter')?.textContent ?? '').includes('${grouped(rows)}')
      && [...document.querySelectorAll('.el-table-v2__row .cell-link')].some((cell) => cell.textContent.trim() !== '')`

async function startUp(home, rows) {
  const started = performance.now()
  const host = await startHost({ hostPath, home, patient: true })
  await host.waitFor('main', usable(rows), WAIT)
  const ms = performance.now() - started
  await pause(3000)
  return { host, ms, pss: pssBytes(host.hostPid) }
}

// Scrolls the table to its end, as a turn of the mouse wheel would (the
// table scrolls its own window); resolves with the time until the last
// row's name is on the screen.
async function jumpToEnd(host, rows) {
  return await host.evaluate('main', `
    const view = document.querySelector('.el-table-v2__body').firstElementChild
    const start = performance.now()
    view.dispatchEvent(new WheelEvent('wheel', { deltaY: ${rows * 30}, bubbles: true, cancelable: true }))
    return await new Promise((done) => {
      const look = () => {
        const names = [...document.querySelectorAll('.el-table-v2__row .cell-link')].map((cell) => cell.textContent.trim())
        if (names.includes('Cafe Listing ${rows - 1}')) done(performance.now() - start)
        else requestAnimationFrame(look)
      }
      look()
    })`)
}



async function openSender(host, origin) {
  await host.evaluate('main', `await __HOST_IPC__.invoke('create_window_with_js',
    { title: 'bench sender', url: '${origin}/sender.html', script: '', fetchhook: false })`)
  const label = (await host.labels()).find((l) => l !== 'main')
  await host.waitFor(label, "return document.readyState === 'complete' && document.title === 'sender'")
  return label
}

async function burst(host, origin, done) {
  const sender = await openSender(host, origin)
  await host.evaluate(sender, startSending(BURST, BURST + 50))
  await host.waitForProgress(sender, 'return { done: window.sent === 50, progress: window.sent }')
  await pause(3000)
  await host.evaluate('main', probe(done))
  await pause(1000)
  await host.evaluate(sender, startSending(0, BURST))
  await host.waitForProgress('main', 'return { done: window.bench.end > 0, progress: window.bench.count }')
  const result = await host.evaluate('main', 'return window.bench')
  return { handlingMs: result.end - result.first, longestTaskMs: result.maxGap }
}

async function relay(env, origin) {
  const host = await startHost({ hostPath, env, patient: true })
  try {
    await host.evaluate('main', "setTimeout(() => { location.href = '/test/probe.html' })")
    await host.waitFor('main', "return location.pathname === '/test/probe.html' && document.readyState === 'complete'")
    await host.evaluate('main', `
      window.relayed = 0
      await __HOST_IPC__.listen('call-event', () => {
        if (++window.relayed === ${RELAYS}) window.relayDone = performance.timeOrigin + performance.now()
      })`)
    const label = await openSender(host, origin)
    const started = await host.evaluate(label, `
      window.settled = 0
      const payload = JSON.stringify({ id: 'website', data: { name: 'x'.repeat(360) } })
      const settle = () => { if (++window.settled === ${RELAYS}) window.settledAt = performance.timeOrigin + performance.now() }
      const started = performance.timeOrigin + performance.now()
      for (let i = 0; i < ${RELAYS}; i++) __HOST_IPC__.invoke('call_main_window_js', { payload }).then(settle, settle)
      return started`)
    const delivered = await host.waitFor('main', 'return window.relayDone', WAIT)
    const settled = await host.waitFor(label, 'return window.settledAt', WAIT)
    return Math.max(delivered, settled) - started
  } finally {
    await host.close()
  }
}

const site = await startPageServer({ '/sender.html': { body: '<!DOCTYPE html><title>sender</title>' } })
const scratch = mkdtempSync(join(tmpdir(), 'tovrello-store-bench-'))
const mb = (bytes) => `${(bytes / 1048576).toFixed(0)} MB`
try {
  const fullHome = join(scratch, 'full')
  const emptyHome = join(scratch, 'empty')
  mkdirSync(dataFolder(fullHome), { recursive: true })
  const filling = performance.now()
  const fill = spawnSync(fillPath, [dataFolder(fullHome), String(STORED)], { encoding: 'utf8' })
  if (fill.status !== 0) throw new Error(`fill_store failed: ${fill.stderr}`)
  console.log(`store of ${grouped(STORED)} rows: ${mb(Number(fill.stdout))}, filled in ${((performance.now() - filling) / 1000).toFixed(0)} s`)

  // A first start of each: the empty store is made, the full one read into the page cache.
  for (const [home, rows] of [[emptyHome, 0], [fullHome, STORED]]) await (await startUp(home, rows)).host.close({ keepHome: true })

  const empty = await startUp(emptyHome, 0)
  await empty.host.close({ keepHome: true })
  const full = await startUp(fullHome, STORED)
  let jumpMs
  try {
    jumpMs = await jumpToEnd(full.host, STORED)
  } finally {
    await full.host.close({ keepHome: true })
  }
  console.log(`| Start-up to a usable table | ${grouped(STORED)} rows: ${full.ms.toFixed(0)} ms | empty: ${empty.ms.toFixed(0)} ms | ${(full.ms / empty.ms).toFixed(2)} | <= 1.1 |`)
  console.log(`| Whole tree PSS | ${mb(full.pss)} | ${mb(empty.pss)} | +${mb(full.pss - empty.pss)} | <= +64 MB |`)
  console.log(`| Jump to the last row, shown | ${jumpMs.toFixed(0)} ms | | | <= 100 ms |`)

  let baseline
  {
    const host = await startHost({ hostPath, patient: true })
    try {
      await openCountOnlyPage(host)
      baseline = await burst(host, site.origin, `b.count >= ${BURST}`)
    } finally {
      await host.close()
    }
  }
  let page
  {
    const host = await startHost({ hostPath, home: fullHome, patient: true })
    try {
      await host.waitFor('main', usable(STORED), WAIT)
      page = await burst(host, site.origin, `document.querySelector('.counter')?.textContent.includes('${grouped(STORED + BURST + 50)}')`)
    } finally {
      await host.close({ keepHome: true })
    }
  }
  console.log(`| Burst of ${grouped(BURST)} relays into ${grouped(STORED)} rows, handling | ${page.handlingMs.toFixed(0)} ms | count-only page: ${baseline.handlingMs.toFixed(0)} ms | ${(page.handlingMs / baseline.handlingMs).toFixed(2)} | <= 1.5 |`)
  console.log(`| the page's longest task meanwhile | ${page.longestTaskMs.toFixed(0)} ms | ${baseline.longestTaskMs.toFixed(0)} ms | | <= 50 ms |`)

  const off = await relay({ TOVRELLO_TEST_JOURNAL: 'off' }, site.origin)
  const on = await relay({}, site.origin)
  const rate = (ms) => Math.round(RELAYS / (ms / 1000))
  console.log(`| Relay, ${grouped(RELAYS)} x 400 B, delivered and settled | ${rate(on)} msgs/s | no store file: ${rate(off)} msgs/s | ${(off / on).toFixed(2)} | >= 0.9 |`)
} finally {
  rmSync(scratch, { recursive: true, force: true })
  await site.close()
}
