// Host benchmarks, each against a plain WebKitGTK baseline in the same run:
//   relay:    10,000 call_main_window_js from a collection page until the main
//             page's listener has them all, against a bare round trip of the
//             same messages through the web view's message channel;
//   start-up: process start to the main page's first contentful paint (an
//             empty page's is its load), and resident memory of the host with
//             its web processes once idle, against one window with an empty page.
//             Beside them, the first build's host showing a page of text alone
//             (tests/host/pages/text.html: the program's first words in its
//             font, no script): what any page with text costs in this host,
//             the floor under the program's page.
// Each --compare build's test host (say, of the commit before a change) runs
// in every round too, against the same baselines.
// Nothing here is bounded in time: a slow or busy machine stretches the runs.
// usage: node bench/host/host_bench.mjs <build dir> [relay|startup] [--compare <build dir>]...
import { spawn } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { descendants, processTable } from '../../tests/e2e/processes.mjs'
import { startPageServer } from '../../tests/e2e/loopback_server.mjs'

const args = process.argv.slice(2)
const compared = []
for (let at; (at = args.indexOf('--compare')) >= 0;) compared.push(args.splice(at, 2)[1])
const buildDir = args[0] ?? 'build'
const only = args[1]
const hostOf = (dir) => join(resolve(dir), 'tests/tovrello-test-host')
const hosts = Object.fromEntries([buildDir, ...compared].map((dir) => [dir, hostOf(dir)]))
const baselinePath = join(resolve(buildDir), 'bench/host/webkit_baseline')
const headless = { WEBKIT_DISABLE_COMPOSITING_MODE: '1', GSK_RENDERER: 'cairo', LIBGL_ALWAYS_SOFTWARE: '1', NO_AT_BRIDGE: '1' }
const RELAYS = 10000
const PAYLOAD_BYTES = 400
const ROUNDS = 3
const IDLE_MS = 4000
const TARGETS = { relay: 0.6, startup: 1.15, memory: 1.15 }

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
async function hostStartup(hostPath, env = {}) {
  const host = await startHost({ hostPath, patient: true, env })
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
    const { loaded, navigated } = await Promise.race([loadedLine, run.exited.then(() => { throw new Error('baseline ended before its page loaded') })])
    const proc = programUnder(run.child.pid, 'webkit_baseline')
    await sleep(IDLE_MS)
    return { startupMs: loaded - startEpochMs(proc), toNavigationMs: navigated - startEpochMs(proc), rssKb: residentKb(proc.pid) }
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
const TEXT_PAGE = { TOVRELLO_TEST_MAIN_PAGE: '/test/text.html' }
const startups = { baseline: [], text: [], ...Object.fromEntries(Object.keys(hosts).map((name) => [name, []])) }
const relays = { bare: [], ...Object.fromEntries(Object.keys(hosts).map((name) => [name, []])) }
for (let i = 0; i < ROUNDS; i++) {
  if (only !== 'relay') {
    startups.baseline.push(await baselineStartup())
    startups.text.push(await hostStartup(hosts[buildDir], TEXT_PAGE))
    for (const [name, path] of Object.entries(hosts)) startups[name].push(await hostStartup(path))
  }
  if (only !== 'startup') {
    relays.bare.push(await bareChannel())
    for (const [name, path] of Object.entries(hosts)) relays[name].push(await hostRelay(path))
  }
}

const rate = (ms) => Math.round(RELAYS / (ms / 1000))
const list = (values, format) => values.map(format).join(', ')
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
  const startMs = (runs) => median(runs.map((r) => r.startupMs))
  const rssMb = (runs) => median(runs.map((r) => r.rssKb)) / 1024
  const toNav = (runs) => median(runs.map((r) => r.toNavigationMs)).toFixed(0)
  const navToPaint = (runs) => median(runs.map((r) => r.startupMs - r.toNavigationMs)).toFixed(0)
  const base = startups.baseline
  console.log(`empty-page window: load ${startMs(base).toFixed(0)} ms (rounds: ${list(base, (r) => r.startupMs.toFixed(0))}), process start to navigation ${toNav(base)} ms, memory ${rssMb(base).toFixed(0)} MB`)
  const text = startups.text
  console.log(`page of text alone in ${buildDir}: first paint ${startMs(text).toFixed(0)} ms (rounds: ${list(text, (r) => r.startupMs.toFixed(0))}), navigation to first paint ${navToPaint(text)} ms, memory ${rssMb(text).toFixed(0)} MB; ratio ${(startMs(text) / startMs(base)).toFixed(2)}`)
  for (const name of Object.keys(hosts)) {
    const runs = startups[name]
    console.log(`${name} start-up to main page first paint: ${startMs(runs).toFixed(0)} ms (rounds: ${list(runs, (r) => r.startupMs.toFixed(0))}), process start to navigation ${toNav(runs)} ms; ratio ${(startMs(runs) / startMs(base)).toFixed(2)} (target <= ${TARGETS.startup})`)
    // The page's own share, which a busy machine inflates less than the whole.
    console.log(`${name} navigation to first paint: ${navToPaint(runs)} ms (rounds: ${list(runs, (r) => (r.startupMs - r.toNavigationMs).toFixed(0))})`)
    console.log(`${name} resident memory when idle: ${rssMb(runs).toFixed(0)} MB; ratio ${(rssMb(runs) / rssMb(base)).toFixed(2)} (target <= ${TARGETS.memory})`)
  }
}
