// Record journal benchmarks in the test host under Xvfb, each against a
// baseline measured in the same run:
//   relay:   10,000 call_main_window_js of 400 bytes from a collection page,
//            until the main page's listener has them all and every call has
//            settled, against the same host with the journal off
//            (TOVRELLO_TEST_JOURNAL=off, a switch of the test host only);
//   restore: main page load until 100,000 journaled rows are shown, against
//            the same page restoring the same rows from one JSON text that the
//            host hands it (TOVRELLO_TEST_RESTORE_FROM);
//   size:    journal bytes per row.
// usage: node bench/journal/journal_bench.mjs [rows]   (TOVRELLO_BUILD_DIR, default build)
import { spawnSync } from 'node:child_process'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { startPageServer } from '../../tests/e2e/loopback_server.mjs'
import { benchRecord } from '../page/records.mjs'
import { toRow } from '../../web/app/lib/records.js'

const ROWS = Number(process.argv[2] ?? 100000)
const buildDir = resolve(process.env.TOVRELLO_BUILD_DIR ?? 'build')
const hostPath = join(buildDir, 'tests/tovrello-test-host')
const fillPath = join(buildDir, 'bench/journal/fill_journal')
const RELAYS = 10000
const PAYLOAD_BYTES = 400
const ROUNDS = 3
const WAIT = { intervalMs: 10 }

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]
const dataFolder = (home) => join(home, '.local/share/com.kesmar.tovrelloapp')

// --- relay throughput -----------------------------------------------------
async function relay(env) {
  const site = await startPageServer({ '/sender.html': { body: '<!DOCTYPE html><title>sender</title>' } })
  const host = await startHost({ hostPath, env, patient: true })
  try {
    // A bare page of the program's own in the main window: only the host's
    // path (and the journal's) is measured, not the records table.
    await host.evaluate('main', "setTimeout(() => { location.href = '/test/probe.html' })")
    await host.waitFor('main', "return location.pathname === '/test/probe.html' && document.readyState === 'complete'")
    await host.evaluate('main', `
      window.relayed = 0
      await __HOST_IPC__.listen('call-event', () => {
        if (++window.relayed === ${RELAYS}) window.relayDone = performance.timeOrigin + performance.now()
      })`)
    // The sender shows a bare loopback page: the program's own origin is for
    // the main window only.
    await host.evaluate('main', `return await __HOST_IPC__.invoke('create_window_with_js',
      { title: 'relay', url: '${site.origin}/sender.html', script: '', fetchhook: false })`)
    const label = (await host.labels()).find((l) => l !== 'main')
    await host.waitFor(label, "return document.readyState === 'complete' && document.title === 'sender'")
    const started = await host.evaluate(label, `
      window.settled = 0
      window.rejected = 0
      const payload = JSON.stringify({ id: 'website', data: { name: 'x'.repeat(${PAYLOAD_BYTES - 40}) } })
      const settle = () => {
        if (++window.settled === ${RELAYS}) window.settledAt = performance.timeOrigin + performance.now()
      }
      const started = performance.timeOrigin + performance.now()
      for (let i = 0; i < ${RELAYS}; i++) {
        __HOST_IPC__.invoke('call_main_window_js', { payload }).then(settle, () => { window.rejected++; settle() })
      }
      return started`)
    const delivered = await host.waitFor('main', 'return window.relayDone', WAIT)
    const settled = await host.waitFor(label, 'return window.settledAt', WAIT)
    const rejected = await host.evaluate(label, 'return window.rejected')
    return { deliveredMs: delivered - started, settledMs: Math.max(delivered, settled) - started, rejected }
  } finally {
    await host.close()
    await site.close()
  }
}

// --- restore ----------------------------------------------------------------
// Page load (the main page's navigation start) until the counter reads the
// full count and the table shows its first rows.
async function restore(env, home) {
  const host = await startHost({ hostPath, env, home, patient: true })
  try {
    const count = ROWS.toLocaleString('en-US')
    return await host.waitFor('main', `
      const counter = document.querySelector('.counter')?.textContent ?? ''
      return counter.includes('${count}') && document.querySelector('.el-table-v2__row') !== null && performance.now()`,
    WAIT)
  } finally {
    await host.close({ keepHome: true })
  }
}

const scratch = mkdtempSync(join(tmpdir(), 'tovrello-journal-bench-'))
try {
  const rows = Array.from({ length: ROWS }, (_, i) => JSON.stringify(toRow(benchRecord(i), i + 1)))
  const journalHome = join(scratch, 'journal-home')
  mkdirSync(dataFolder(journalHome), { recursive: true })
  const fill = spawnSync(fillPath, [dataFolder(journalHome)], { input: rows.join('\n') + '\n', encoding: 'utf8', maxBuffer: 1 << 20 })
  if (fill.status !== 0) throw new Error(`fill_journal failed: ${fill.stderr}`)
  const journalBytes = Number(fill.stdout.trim())
  const rowBytes = rows.reduce((sum, text) => sum + Buffer.byteLength(text), 0)

  const restoreText = join(scratch, 'restore.json')
  writeFileSync(restoreText, `{"rows":[${rows.join(',')}],"relays":[],"kept":true,"notice":null,"recovered":false}`)
  const textHome = join(scratch, 'text-home')

  const results = { on: [], off: [], journal: [], text: [] }
  for (let round = 0; round < ROUNDS; round++) {
    results.off.push(await relay({ TOVRELLO_TEST_JOURNAL: 'off' }))
    results.on.push(await relay({}))
    results.text.push(await restore({ TOVRELLO_TEST_RESTORE_FROM: restoreText }, textHome))
    results.journal.push(await restore({}, journalHome))
  }

  const rate = (ms) => Math.round(RELAYS / (ms / 1000))
  const on = median(results.on.map((r) => r.settledMs))
  const off = median(results.off.map((r) => r.settledMs))
  const onDelivered = median(results.on.map((r) => r.deliveredMs))
  const offDelivered = median(results.off.map((r) => r.deliveredMs))
  console.log(`journal benchmarks (median of ${ROUNDS} rounds)`)
  console.log(`relay, ${RELAYS} x ${PAYLOAD_BYTES} B, until delivered and settled: journal ${rate(on)} msgs/s (${on.toFixed(0)} ms), ` +
    `journal off ${rate(off)} msgs/s (${off.toFixed(0)} ms), ratio ${(off / on).toFixed(2)} (target >= 0.9); ` +
    `until delivered only: ${rate(onDelivered)} against ${rate(offDelivered)} msgs/s, ratio ${(offDelivered / onDelivered).toFixed(2)}; ` +
    `rejected with the journal: ${Math.max(...results.on.map((r) => r.rejected))}`)
  const fromJournal = median(results.journal)
  const fromText = median(results.text)
  console.log(`restore of ${ROWS} rows, page load to rows shown: journal ${fromJournal.toFixed(0)} ms, ` +
    `one JSON text ${fromText.toFixed(0)} ms, ratio ${(fromJournal / fromText).toFixed(2)} (target <= 2)`)
  console.log(`journal size: ${(journalBytes / ROWS).toFixed(0)} B per row (${(journalBytes / 1048576).toFixed(1)} MB), ` +
    `row JSON text ${(rowBytes / ROWS).toFixed(0)} B per row`)
  console.log('rounds:', JSON.stringify(results))
} finally {
  rmSync(scratch, { recursive: true, force: true })
}
