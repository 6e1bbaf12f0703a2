// Main page benchmark in the real host (the test host under Xvfb):
// a burst of call-event records (unique ids) into the records page, against
// a baseline page of the same host that only counts the events. (The
// export is the host's: bench/export.)
//
// Nothing waits for a fixed time: every wait lasts as long as the page makes
// progress, so a slow or busy machine only takes longer.
// usage: node bench/page/main_page.mjs [rows]   (default 100000; TOVRELLO_BUILD_DIR, default build)
import { createServer } from 'node:net'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { startService } from '../../tests/e2e/service.mjs'
import { waitForRecordsPage } from '../../tests/e2e/host_helpers.mjs'
import { openCountOnlyPage, probe, startSending } from './records.mjs'

const ROWS = Number(process.argv[2] ?? 100000)
const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
const hostPath = process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host')



async function sendRecords(host, sender, from, to) {
  await host.evaluate(sender, startSending(from, to))
  await host.waitForProgress(sender, `return { done: window.sent === ${to - from}, progress: window.sent }`)
}
const WARM_UP = 50

function webProcesses(home) {
  const found = []
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue
      found.push(pid)
    } catch {}
  }
  return found
}

function residentBytes(pids) {
  let total = 0
  for (const pid of pids) {
    const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
    if (match) total += Number(match[1]) * 1024
  }
  return total
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

async function openSender(host, origin) {
  const before = await host.labels()
  await host.evaluate('main', `await __HOST_IPC__.invoke('create_window_with_js',
    { title: 'bench sender', url: '${origin}/', script: '', fetchhook: false })`)
  for (let i = 0; i < 100; i++) {
    const label = (await host.labels()).find((l) => !before.includes(l))
    if (label) {
      await host.waitFor(label, `return location.href.startsWith('${origin}') && document.readyState === 'complete'`)
      return label
    }
    await pause(100)
  }
  throw new Error('the sender window did not open')
}

// One burst into the main window's current page. Returns the times and the
// growth of the main window's web process. A few records first warm the page
// up (its first rows render fonts and components for the first time);
// `clear` then empties it.
async function burst(host, origin, done, clear) {
  const mainProcesses = webProcesses(host.home)
  const sender = await openSender(host, origin)
  await sendRecords(host, sender, ROWS, ROWS + WARM_UP)
  await pause(3000)
  await host.evaluate('main', clear)
  await host.evaluate('main', probe(done))
  await pause(1000)
  const before = residentBytes(mainProcesses)
  await host.evaluate(sender, startSending(0, ROWS))
  await host.waitForProgress('main', 'return { done: window.bench.end > 0, progress: window.bench.count }')
  await pause(2000)
  const result = await host.evaluate('main', 'return window.bench')
  return {
    handlingMs: result.end - result.first,
    longestTaskMs: result.maxGap,
    before,
    bytesPerRow: (residentBytes(mainProcesses) - before) / ROWS,
    events: result.count,
  }
}

const fmt = (ms) => `${(ms / 1000).toFixed(2)} s`

// A port that was free a moment ago: nginx takes a port number, not a socket.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// The service here only serves the sender window's page.
const service = await startService({ port: await freePort(), tree: join(buildDir, 'web-test') })
try {
  // Baseline: a page of the program's origin whose only script counts events.
  let baseline
  {
    const host = await startHost({ hostPath, patient: true })
    try {
      await openCountOnlyPage(host)
      baseline = await burst(host, service.origin, `b.count >= ${ROWS}`, '')
    } finally {
      await host.close()
    }
  }

  let page
  {
    const host = await startHost({ hostPath, patient: true })
    try {
      await waitForRecordsPage(host)
      const shown = ROWS.toString().replace(/\B(?=(\d{3})+$)/g, ',')
      const clear = "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '清空表格').click()"
      // Done when the counter shows every row and the table's scroll range holds them.
      const allShown = `document.querySelector('.counter')?.textContent.includes('${shown}')
        && document.querySelector('.el-table-v2__body > div')?.scrollHeight >= ${ROWS * 30}`
      page = await burst(host, service.origin, allShown, clear)
    } finally {
      await host.close()
    }
  }

  console.log(`Main page, ${ROWS} call-event records (unique ids), test host under Xvfb:`)
  console.log('| Measure | Records page | Baseline (counts only) | Ratio |')
  console.log('|---|---|---|---|')
  console.log(`| Handling time, first event to last row shown | ${fmt(page.handlingMs)} | ${fmt(baseline.handlingMs)} | ${(page.handlingMs / baseline.handlingMs).toFixed(2)} |`)
  console.log(`| Longest main-thread task during the burst | ${page.longestTaskMs.toFixed(0)} ms | ${baseline.longestTaskMs.toFixed(0)} ms | ${(page.longestTaskMs / baseline.longestTaskMs).toFixed(1)} |`)
  console.log(`| Web process memory per row | ${page.bytesPerRow.toFixed(0)} B | ${baseline.bytesPerRow.toFixed(0)} B | - |`)
} finally {
  await service.stop()
}
