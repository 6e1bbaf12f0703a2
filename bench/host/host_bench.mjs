// Host benchmarks, each against a plain WebKitGTK baseline in the same run:
//   relay:    10,000 call_main_window_js from a collection page until the main
//             page's listener has them all, against a bare round trip of the
//             same messages through the web view's message channel;
//   start-up: process start to the main page's first contentful paint (an
//             empty page's is its load), and resident memory of the host with
//             its web processes once idle, against one window with an empty page.
// usage: node bench/host/host_bench.mjs <build dir> [relay|startup]
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { startPageServer } from '../../tests/e2e/loopback_server.mjs'

const buildDir = resolve(process.argv[2] ?? 'build')
const only = process.argv[3]
const hostPath = join(buildDir, 'tests/tovrello-test-host')
const baselinePath = join(buildDir, 'bench/host/webkit_baseline')
const headless = { WEBKIT_DISABLE_COMPOSITING_MODE: '1', GSK_RENDERER: 'cairo', LIBGL_ALWAYS_SOFTWARE: '1', NO_AT_BRIDGE: '1' }
const RELAYS = 10000
const PAYLOAD_BYTES = 400
const ROUNDS = 3
const IDLE_MS = 4000

const sleep = (ms) => new Promise((done) => setTimeout(done, ms))
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

// --- processes -------------------------------------------------------------
function processTable() {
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
  return table
}

function descendants(table, pid) {
  const found = []
  const walk = (parent) => {
    for (const p of table) if (p.ppid === parent) { found.push(p); walk(p.pid) }
  }
  walk(pid)
  return found
}

// The program below xvfb-run (which also starts Xvfb and xauth).
function programUnder(xvfbRunPid, comm) {
  const table = processTable()
  return descendants(table, xvfbRunPid).find((p) => comm.startsWith(p.comm))
}

const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1])
const startEpochMs = (proc) => (bootTime + proc.start / 100) * 1000  // USER_HZ is 100 on Linux

function residentKb(pid) {
  const table = processTable()
  let total = 0
  for (const p of [{ pid }, ...descendants(table, pid)]) {
    try { total += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p.pid}/status`, 'utf8'))?.[1] ?? 0) } catch {}
  }
  return total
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
async function hostStartup() {
  const host = await startHost({ hostPath })
  try {
    const proc = programUnder(host.pid, 'tovrello-test-host')
    const painted = await host.waitFor('main', `
      const paint = performance.getEntriesByName('first-contentful-paint')[0];
      return paint && performance.timeOrigin + paint.startTime`)
    const navigated = await host.evaluate('main', 'return performance.timeOrigin')
    await sleep(IDLE_MS)
    return { startupMs: painted - startEpochMs(proc), toNavigationMs: navigated - startEpochMs(proc), rssKb: residentKb(proc.pid) }
  } finally {
    await host.close()
  }
}

async function baselineStartup() {
  let resolveLoaded
  const loadedLine = new Promise((done) => { resolveLoaded = done })
  const run = runUnderXvfb([baselinePath, 'window'], (line) => resolveLoaded(JSON.parse(line)))
  try {
    const { loaded, navigated } = await Promise.race([loadedLine, sleep(30000).then(() => { throw new Error('baseline did not load') })])
    const proc = programUnder(run.child.pid, 'webkit_baseline')
    await sleep(IDLE_MS)
    return { startupMs: loaded - startEpochMs(proc), toNavigationMs: navigated - startEpochMs(proc), rssKb: residentKb(proc.pid) }
  } finally {
    await run.stop()
  }
}

// --- relay throughput -----------------------------------------------------
async function hostRelay() {
  // The sending collection window shows a bare loopback page: the program's
  // own origin is for the main window only.
  const site = await startPageServer({ '/sender.html': { body: '<!DOCTYPE html><title>sender</title>' } })
  const host = await startHost({ hostPath })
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
    const done = await host.waitFor('main', 'return window.relayDone', { timeoutMs: 120000, intervalMs: 100 })
    return done - started
  } finally {
    await host.close()
    await site.close()
  }
}

async function bareChannel() {
  let result
  const run = runUnderXvfb([baselinePath, 'channel', String(RELAYS), String(PAYLOAD_BYTES)], (line) => { result = JSON.parse(line) })
  await Promise.race([run.exited, sleep(120000)])
  await run.stop()
  if (!result) throw new Error('bare channel run gave no result')
  return result.ms
}

// --- report ---------------------------------------------------------------
const rounds = { host: [], baseline: [], relay: [], bare: [] }
for (let i = 0; i < ROUNDS; i++) {
  if (only !== 'relay') {
    rounds.baseline.push(await baselineStartup())
    rounds.host.push(await hostStartup())
  }
  if (only !== 'startup') {
    rounds.bare.push(await bareChannel())
    rounds.relay.push(await hostRelay())
  }
}

const rate = (ms) => Math.round(RELAYS / (ms / 1000))
console.log(`host benchmarks (median of ${ROUNDS} rounds, ${RELAYS} messages of ${PAYLOAD_BYTES} bytes)`)
if (only !== 'startup') {
  const relayMs = median(rounds.relay)
  const bareMs = median(rounds.bare)
  console.log(`relay: ${rate(relayMs)} msgs/s (${relayMs.toFixed(0)} ms); bare channel: ${rate(bareMs)} msgs/s (${bareMs.toFixed(0)} ms); ratio ${(bareMs / relayMs).toFixed(2)} (target >= 0.5)`)
}
if (only !== 'relay') {
  const hostStart = median(rounds.host.map((r) => r.startupMs))
  const baseStart = median(rounds.baseline.map((r) => r.startupMs))
  const hostRss = median(rounds.host.map((r) => r.rssKb)) / 1024
  const baseRss = median(rounds.baseline.map((r) => r.rssKb)) / 1024
  const toNav = (runs) => median(runs.map((r) => r.toNavigationMs)).toFixed(0)
  console.log(`start-up to main page first paint: ${hostStart.toFixed(0)} ms; empty-page window: ${baseStart.toFixed(0)} ms; ratio ${(hostStart / baseStart).toFixed(2)} (target <= 1.2)`)
  console.log(`  of which process start to navigation start: host ${toNav(rounds.host)} ms, empty-page window ${toNav(rounds.baseline)} ms`)
  console.log(`resident memory when idle: ${hostRss.toFixed(0)} MB; empty-page window: ${baseRss.toFixed(0)} MB; ratio ${(hostRss / baseRss).toFixed(2)} (target <= 1.2)`)
}
