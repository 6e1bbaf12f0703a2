// Host benchmarks, each against a plain WebKitGTK baseline in the same run:
//   relay:    10,000 call_main_window_js from a collection page until the main
//             page's listener has them all, against a bare round trip of the
//             same messages through the web view's message channel;
//   start-up: process start until the main page answers a click: the page
//             clicks "选择采集来源" until the source dialog shows, against one
//             window's first paint of an empty page (its load);
//   memory:   proportional set size (PSS) of the host with all its processes
//             once idle, the page left alone, against the same window's.
// Each --compare build's test host (say, of the commit before a change) runs
// in every round too, against the same baselines.
// Nothing here is bounded in time: a slow or busy machine stretches the runs.
// usage: node bench/host/host_bench.mjs <build dir> [relay|startup] [--compare <build dir>]... [--rounds N]
import { spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { waitForRecordsPage } from '../../tests/e2e/host_helpers.mjs'
import { descendants, processTable } from '../../tests/e2e/processes.mjs'
import { startPageServer } from '../../tests/e2e/loopback_server.mjs'

const args = process.argv.slice(2)
const compared = []
for (let at; (at = args.indexOf('--compare')) >= 0;) compared.push(args.splice(at, 2)[1])
const roundsAt = args.indexOf('--rounds')
const ROUNDS = roundsAt >= 0 ? Number(args.splice(roundsAt, 2)[1]) : 5
const buildDir = args[0] ?? 'build'
const only = args[1]
const hostOf = (dir) => join(resolve(dir), 'tests/tovrello-test-host')
const hosts = Object.fromEntries([buildDir, ...compared].map((dir) => [dir, hostOf(dir)]))
const baselinePath = join(resolve(buildDir), 'bench/host/webkit_baseline')
const headless = { WEBKIT_DISABLE_COMPOSITING_MODE: '1', GSK_RENDERER: 'cairo', LIBGL_ALWAYS_SOFTWARE: '1', NO_AT_BRIDGE: '1' }
const RELAYS = 10000
const PAYLOAD_BYTES = 400
const IDLE_MS = 4000
const TARGETS = { relay: 0.9, startup: 1.3, memory: 1.15 }

const sleep = (ms) => new Promise((done) => setTimeout(done, ms))
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

// --- processes -------------------------------------------------------------
// The program below xvfb-run (which also starts Xvfb and xauth).
function programUnder(xvfbRunPid, comm) {
  const table = processTable()
  return descendants(table, xvfbRunPid).find((p) => comm.startsWith(p.comm))
}

const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1])
const startEpochMs = (proc) => (bootTime + proc.start / 100) * 1000  // USER_HZ is 100 on Linux

// PSS counts a page shared by n processes as 1/n in each, so the sum over
// the tree counts every page once (summed RSS counts shared libraries once
// per process). The host's own share is given apart: it alone links the
// program's libraries.
function pss(pid) {
  const kb = (p) => {
    try { return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))?.[1] ?? 0) } catch { return 0 }
  }
  const own = kb(pid)
  return { pssKb: own + descendants(processTable(), pid).reduce((total, p) => total + kb(p.pid), 0), ownPssKb: own }
}

function runUnderXvfb(args, onLine) {
  const child = spawn('xvfb-run', ['-a', '-s', '-screen 0 1600x1200x24', ...args], {
    env: { ...process.env, ...headless }, stdio: ['ignore', 'pipe', 'ignore'], detached: true,
  })
  let rest = ''
  child.stdout.setEncoding('utf8')
  child.stdout.on('data', (chunk) => {
    rest += chunk
    for (let end; (end = rest.indexOf('\n')) >= 0; rest = rest.slice(end + 1)) onLine(rest.slice(0, end))
  })
  const exited = new Promise((done) => child.on('exit', done))
  return { child, exited, stop: async () => { try { process.kill(-child.pid, 'SIGTERM') } catch {} await exited } }
}

// --- start-up and footprint -----------------------------------------------
// Put into the main page as soon as it is the program's page: clicks the
// button every few milliseconds until the dialog it opens shows, and gives
// the epoch time of that moment. Before the app has mounted a click does nothing.
const CLICK_UNTIL_ANSWERED = `
  if (location.protocol !== 'tovrello:') return false
  window.answered ??= new Promise((done) => {
    const shown = () => [...document.querySelectorAll('.el-overlay')].some((overlay) =>
      overlay.style.display !== 'none' && overlay.querySelector('[aria-label="选择采集来源"]'))
    const tick = () => {
      if (shown()) return done(performance.timeOrigin + performance.now())
      ;[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '选择采集来源')?.click()
      setTimeout(tick, 5)
    }
    tick()
  })
  return true`

async function hostStartup(hostPath) {
  const host = await startHost({ hostPath, patient: true })
  try {
    const proc = programUnder(host.pid, 'tovrello-test-host')
    await host.waitFor('main', CLICK_UNTIL_ANSWERED, { intervalMs: 5 })
    const answered = await host.evaluate('main', 'return await window.answered')
    return { startupMs: answered - startEpochMs(proc) }
  } finally {
    await host.close()
  }
}

async function hostMemory(hostPath) {
  const host = await startHost({ hostPath, patient: true })
  try {
    const proc = programUnder(host.pid, 'tovrello-test-host')
    await waitForRecordsPage(host, { timeoutMs: Infinity })
    await sleep(IDLE_MS)
    return pss(proc.pid)
  } finally {
    await host.close()
  }
}

async function baselineStartup() {
  let resolveLoaded
  const loadedLine = new Promise((done) => { resolveLoaded = done })
  const run = runUnderXvfb([baselinePath, 'window'], (line) => resolveLoaded(JSON.parse(line)))
  try {
    const { loaded } = await Promise.race([loadedLine, run.exited.then(() => { throw new Error('baseline ended before its page loaded') })])
    const proc = programUnder(run.child.pid, 'webkit_baseline')
    await sleep(IDLE_MS)
    return { startupMs: loaded - startEpochMs(proc), ...pss(proc.pid) }
  } finally {
    await run.stop()
  }
}

// --- relay throughput -----------------------------------------------------
async function hostRelay(hostPath) {
  // The sending collection window shows a bare loopback page: the program's
  // own origin is for the main window only.
  const site = await startPageServer({ '/sender.html': { body: '<!DOCTYPE html><title>sender</title>' } })
  const host = await startHost({ hostPath, patient: true })
  try {
    // A bare page of the program's own in the main window, so only the host's
    // path is measured, not the records table.
    await host.evaluate('main', "setTimeout(() => { location.href = '/test/probe.html' })")
    await host.waitFor('main', "return location.pathname === '/test/probe.html' && document.readyState === 'complete'")
    await host.evaluate('main', `
      window.relayed = 0;
      await __HOST_IPC__.listen('call-event', () => {
        if (++window.relayed === ${RELAYS}) window.relayDone = performance.timeOrigin + performance.now();
      });`)
    await host.evaluate('main', `return await __HOST_IPC__.invoke('create_window_with_js',
      { title: 'relay', url: '${site.origin}/sender.html', script: '', fetchhook: false })`)
    const label = (await host.labels()).find((l) => l !== 'main')
    await host.waitFor(label, "return document.readyState === 'complete' && document.title === 'sender'")
    const started = await host.evaluate(label, `
      const payload = JSON.stringify({ id: 'website', data: { name: 'x'.repeat(${PAYLOAD_BYTES - 40}) } });
      const started = performance.timeOrigin + performance.now();
      for (let i = 0; i < ${RELAYS}; i++) __HOST_IPC__.invoke('call_main_window_js', { payload });
      return started`)
    const done = await host.waitFor('main', 'return window.relayDone', { intervalMs: 100 })
    return done - started
  } finally {
    await host.close()
    await site.close()
  }
}

async function bareChannel() {
  let result
  const run = runUnderXvfb([baselinePath, 'channel', String(RELAYS), String(PAYLOAD_BYTES)], (line) => { result = JSON.parse(line) })
  await run.exited
  if (!result) throw new Error('bare channel run gave no result')
  return result.ms
}

// --- report ---------------------------------------------------------------
const perHost = () => Object.fromEntries(Object.keys(hosts).map((name) => [name, []]))
const startups = { baseline: [], ...perHost() }
const memories = perHost()
const relays = { bare: [], ...perHost() }
for (let i = 0; i < ROUNDS; i++) {
  if (only !== 'relay') {
    startups.baseline.push(await baselineStartup())
    for (const [name, path] of Object.entries(hosts)) {
      startups[name].push(await hostStartup(path))
      memories[name].push(await hostMemory(path))
    }
  }
  if (only !== 'startup') {
    relays.bare.push(await bareChannel())
    for (const [name, path] of Object.entries(hosts)) relays[name].push(await hostRelay(path))
  }
}

const rate = (ms) => Math.round(RELAYS / (ms / 1000))
const list = (values, format) => values.map(format).join(', ')
const mb = (kb) => (kb / 1024).toFixed(1)
console.log(`host benchmarks (median of ${ROUNDS} rounds, ${RELAYS} messages of ${PAYLOAD_BYTES} bytes)`)
if (only !== 'startup') {
  const bareMs = median(relays.bare)
  console.log(`bare channel: ${rate(bareMs)} msgs/s (rounds: ${list(relays.bare, rate)})`)
  for (const name of Object.keys(hosts)) {
    const relayMs = median(relays[name])
    console.log(`${name} relay: ${rate(relayMs)} msgs/s (rounds: ${list(relays[name], rate)}); ratio ${(bareMs / relayMs).toFixed(2)} (target >= ${TARGETS.relay})`)
  }
}
if (only !== 'relay') {
  const base = startups.baseline
  const baseMs = median(base.map((r) => r.startupMs))
  const basePss = median(base.map((r) => r.pssKb))
  console.log(`empty-page window: first paint ${baseMs.toFixed(0)} ms (rounds: ${list(base, (r) => r.startupMs.toFixed(0))}), PSS ${mb(basePss)} MB (rounds: ${list(base, (r) => mb(r.pssKb))})`)
  for (const name of Object.keys(hosts)) {
    const runs = startups[name]
    const ms = median(runs.map((r) => r.startupMs))
    console.log(`${name} start-up until a click is answered: ${ms.toFixed(0)} ms (rounds: ${list(runs, (r) => r.startupMs.toFixed(0))}); ratio ${(ms / baseMs).toFixed(2)} (target <= ${TARGETS.startup})`)
    const memory = memories[name]
    const pssKb = median(memory.map((r) => r.pssKb))
    console.log(`${name} PSS when idle: ${mb(pssKb)} MB (rounds: ${list(memory, (r) => mb(r.pssKb))}; the host process alone ${mb(median(memory.map((r) => r.ownPssKb)))} MB); ratio ${(pssKb / basePss).toFixed(2)} (target <= ${TARGETS.memory})`)
  }
}
