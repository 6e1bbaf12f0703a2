// An oversized record among small ones, in the real host (the test host
// under Xvfb): a collection window relays 1,000 small records into the
// records page, alone or behind one record with a 10 MB name, and the time
// runs from the first relay to the frame in which the counter shows the last
// row. Rounds alternate; medians are reported, with the main window's web
// process memory after each round.
//
// usage: node bench/page/oversized.mjs [rounds]   (default 3; TOVRELLO_BUILD_DIR, default build)
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { startPageServer } from '../../tests/e2e/loopback_server.mjs'
import { openCollectionWindow, waitForRecordsPage } from '../../tests/e2e/host_helpers.mjs'
import { benchPayload, benchRecord } from './records.mjs'

const ROUNDS = Number(process.argv[2] ?? 3)
const SMALL = 1000
const BIG_NAME_CHARS = 10 * 1024 * 1024
const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
const hostPath = process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host')

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

function residentMegabytes(home) {
  let total = 0
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`)) continue
      total = Math.max(total, Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]))
    } catch {}
  }
  return Math.round(total / 1024)
}

const clickButton = (text) => `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '${text}').click()`

// Milliseconds from the first relay until the counter shows `rows` in a painted frame.
async function round(host, sender, withBig) {
  await host.evaluate('main', clickButton('清空表格'))
  await host.waitFor('main', "return document.querySelector('.counter') === null")
  const rows = SMALL + (withBig ? 1 : 0)
  const shown = rows.toLocaleString('en-US')
  await host.evaluate('main', `
    window.lastRowShown = new Promise((resolve) => {
      const check = () => document.querySelector('.counter')?.textContent.includes('${shown}')
        ? resolve(Date.now()) : requestAnimationFrame(check)
      requestAnimationFrame(check)
    })`)
  const started = await host.evaluate(sender, `
    ${benchRecord.toString()}
    ${benchPayload.toString()}
    const payloads = Array.from({ length: ${SMALL} }, (_, i) => benchPayload(i))
    if (${withBig}) payloads.unshift(JSON.stringify({ id: 'website', data: { id: 'big', name: 'x'.repeat(${BIG_NAME_CHARS}) } }))
    const started = Date.now()
    // Sent without waiting, so the small ones queue behind the big one.
    Promise.all(payloads.map((payload) => __HOST_IPC__.invoke('call_main_window_js', { payload })))
    return started`)
  const shownAt = await host.evaluate('main', 'return await window.lastRowShown')
  await pause(1000)
  return { ms: shownAt - started, megabytes: residentMegabytes(host.home) }
}

const server = await startPageServer({ '/': { body: '<!DOCTYPE html><body>sender</body>' } })
const host = await startHost({ hostPath, patient: true })
try {
  await waitForRecordsPage(host)
  const sender = await openCollectionWindow(host, { url: `${server.origin}/` })
  await round(host, sender, false) // warm-up: first rows render fonts and components
  const alone = []
  const behindBig = []
  for (let i = 0; i < ROUNDS; i++) {
    alone.push(await round(host, sender, false))
    behindBig.push(await round(host, sender, true))
  }
  const aloneMs = median(alone.map((r) => r.ms))
  const behindMs = median(behindBig.map((r) => r.ms))
  console.log(`${SMALL} small records alone: ${alone.map((r) => r.ms).join(', ')} ms, median ${aloneMs} ms`)
  console.log(`behind a 10 MB record: ${behindBig.map((r) => r.ms).join(', ')} ms, median ${behindMs} ms`)
  console.log(`ratio ${(behindMs / aloneMs).toFixed(2)} (target <= 2)`)
  console.log(`main web process resident after a round: alone ${median(alone.map((r) => r.megabytes))} MB, ` +
    `behind the 10 MB record ${median(behindBig.map((r) => r.megabytes))} MB`)
} finally {
  await host.close()
  await server.close()
}
