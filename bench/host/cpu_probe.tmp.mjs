// temporary: CPU per process during one relay burst
import { readFileSync } from 'node:fs'
import { spawn } from 'node:child_process'
import { startHost } from '../../tests/e2e/harness.mjs'
import { descendants, processTable } from '../../tests/e2e/processes.mjs'
import { startPageServer } from '../../tests/e2e/loopback_server.mjs'
const RELAYS = 10000, PAYLOAD_BYTES = 400
const unbounded = { timeoutMs: Infinity }
const hostPath = process.argv[2] ?? 'build/tests/tovrello-test-host'
function cpu(pid) {
  const out = {}
  for (const p of [{ pid, comm: 'xvfb-run' }, ...descendants(processTable(), pid)]) {
    try {
      const s = readFileSync(`/proc/${p.pid}/stat`, 'utf8'); const f = s.slice(s.lastIndexOf(')') + 2).split(' ')
      out[p.pid + ':' + p.comm] = Number(f[11]) + Number(f[12])
    } catch {}
  }
  return out
}
const site = await startPageServer({ '/sender.html': { body: '<!DOCTYPE html><title>sender</title>' } })
const host = await startHost({ hostPath, readyTimeoutMs: Infinity, env: process.env.JOURNAL_OFF ? { TOVRELLO_TEST_JOURNAL: 'off' } : {} })
try {
  await host.evaluate('main', "setTimeout(() => { location.href = '/test/probe.html' })", unbounded)
  await host.waitFor('main', "return location.pathname === '/test/probe.html' && document.readyState === 'complete'", unbounded)
  await host.evaluate('main', `window.relayed = 0; await __HOST_IPC__.listen('call-event', () => { if (++window.relayed === ${RELAYS}) window.relayDone = performance.timeOrigin + performance.now(); });`, unbounded)
  await host.evaluate('main', `return await __HOST_IPC__.invoke('create_window_with_js', { title: 'relay', url: '${site.origin}/sender.html', script: '', fetchhook: false })`, unbounded)
  const label = (await host.labels()).find((l) => l !== 'main')
  await host.waitFor(label, "return document.readyState === 'complete' && document.title === 'sender'", unbounded)
  const hp = descendants(processTable(), host.pid).find((p) => p.comm.startsWith('tovrello'))
  const perf = process.env.PERF && spawn('perf', ['record', '-F', '4999', '-g', '--call-graph', 'dwarf,16384', '-p', String(hp.pid), '-o', '/tmp/prof/burst.perf'], { stdio: 'ignore' })
  await new Promise((r) => setTimeout(r, 1500))
  const stats = [].filter(() => false) && descendants(processTable(), host.pid).filter((p) => /tovrello|WebKitWeb/.test(p.comm)).map((p) => {
    const out = []
    const child = spawn('perf', ['stat', '-x', ',', '-e', 'instructions:u,instructions:k', '-p', String(p.pid)], { stdio: ['ignore', 'ignore', 'pipe'] })
    child.stderr.on('data', (d) => out.push(d))
    return { p, child, out }
  })
  await new Promise((r) => setTimeout(r, 500))
  const before = cpu(host.pid); const nodeBefore = process.cpuUsage()
  const started = await host.evaluate(label, `
    const payload = JSON.stringify({ id: 'website', data: { name: 'x'.repeat(${PAYLOAD_BYTES - 40}) } });
    window.settled = 0
    const started = performance.timeOrigin + performance.now();
    for (let i = 0; i < ${RELAYS}; i++) __HOST_IPC__.invoke('call_main_window_js', { payload }).finally(() => { if (++window.settled === ${RELAYS}) window.settledAt = performance.timeOrigin + performance.now() });
    window.loopMs = performance.timeOrigin + performance.now() - started
    return started`, unbounded)
  console.log('sender loop ms', await host.evaluate(label, 'return window.loopMs', unbounded))
  const done = await host.waitFor('main', 'return window.relayDone', { ...unbounded, intervalMs: 20 })
  const settledAt = await host.waitFor(label, 'return window.settledAt', { ...unbounded, intervalMs: 20 })
  if (perf) { perf.kill('SIGINT'); await new Promise((r) => perf.on('exit', r)) }
  for (const s of stats) { s.child.kill('SIGINT'); await new Promise((r) => s.child.on('exit', r)); console.log(s.p.pid, s.p.comm, Buffer.concat(s.out).toString().split('\n').filter(Boolean).map((l) => l.split(',').slice(0, 3).join(' ')).join(' | ')) }
  const after = cpu(host.pid); const nodeCpu = process.cpuUsage(nodeBefore)
  console.log(`delivered ${Math.round(done - started)} ms, settled ${Math.round(settledAt - started)} ms`)
  for (const k of Object.keys(after)) if (after[k] - (before[k] ?? 0) > 0) console.log(k, (after[k] - (before[k] ?? 0)) * 10, 'ms cpu')
  console.log('node harness', Math.round((nodeCpu.user + nodeCpu.system) / 1000), 'ms cpu')
} finally { await host.close(); await site.close() }
