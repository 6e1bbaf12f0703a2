// The main page while the e-mail domain check runs, in the real host (the
// test host under Xvfb): 1,000 records whose addresses spread over the
// benchmark's 300 domains (5 % of them answered after five seconds) are
// relayed into the records page, and the longest main-thread task is taken
// from the first relay until the page has every domain's result. The same
// records without addresses, in the same host, are the baseline. Run by
// mail_bench.sh in its private network; nothing waits for a fixed time.
// usage: node bench/mail/main_page.mjs   (TOVRELLO_BUILD_DIR, default build)
import { execFileSync } from 'node:child_process'
import { join } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { openCollectionWindow, waitForRecordsPage } from '../../tests/e2e/host_helpers.mjs'
import { startPageServer } from '../../tests/e2e/loopback_server.mjs'
import { clickButton, message, record } from '../../tests/e2e/table_helpers.mjs'

const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
const hostPath = process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host')
const DOMAINS = execFileSync(join(buildDir, 'bench/mail/mail_bench'), ['domains'], { encoding: 'utf8' }).trim().split('\n')
const ADDRESSES = 1000

// On a 0 ms timer chain, the longest gap between two ticks from the first
// record until `done`: the longest main-thread task meanwhile. `shown()`
// tells whether the counter shows every record.
const probe = (done) => `
  const b = window.bench = { records: 0, domains: new Set(), first: 0, end: 0, maxGap: 0 }
  const shown = () => Number((document.querySelector('.counter')?.textContent ?? '').replace(/[^0-9]/g, '')) === ${ADDRESSES}
  await __HOST_IPC__.listen('call-event', () => { if (b.records++ === 0) b.first = performance.now() })
  await __HOST_IPC__.listen('email-domain-checks', ({ payload }) => { for (const [d] of payload.results) b.domains.add(d) })
  let previous = performance.now()
  const tick = () => {
    const now = performance.now()
    if (b.first && !b.end) {
      b.maxGap = Math.max(b.maxGap, now - previous)
      if (${done}) b.end = now
    }
    previous = now
    setTimeout(tick, 0)
  }
  setTimeout(tick, 0)`

async function burst(host, sender, records, done) {
  await host.evaluate('main', clickButton('清空表格'))
  await host.evaluate('main', probe(done))
  await host.evaluate(sender, `
    const payloads = ${JSON.stringify(records.map(message))}
    window.sent = 0
    for (const payload of payloads) __HOST_IPC__.invoke('call_main_window_js', { payload }).then(() => window.sent++)`)
  await host.waitForProgress('main', `return { done: window.bench.end > 0,
    progress: [window.bench.records, window.bench.domains.size, document.querySelector('.counter')?.textContent].join() }`)
  return host.evaluate('main', 'return { ms: window.bench.end - window.bench.first, longestTaskMs: window.bench.maxGap }')
}

const server = await startPageServer({ '/': { body: '<p>sender</p>' } })
const host = await startHost({ hostPath })
try {
  await waitForRecordsPage(host, { timeoutMs: 60000 })
  const sender = await openCollectionWindow(host, { url: `${server.origin}/` })
  const records = Array.from({ length: ADDRESSES }, (_, i) => record(i, { email: [`sales${i}@${DOMAINS[i % DOMAINS.length]}`] }))
  const baseline = await burst(host, sender, records.map((r) => ({ ...r, id: `${r.id}-plain`, email: [] })),
    'shown()')
  const checked = await burst(host, sender, records, `shown() && b.domains.size === ${DOMAINS.length}`)
  console.log('| Main page, 1,000 records | With addresses over 300 domains, until every result | Baseline: the records without addresses |')
  console.log('|---|---|---|')
  console.log(`| Time from first record (until every row shows and, with addresses, every result) | ${(checked.ms / 1000).toFixed(2)} s | ${(baseline.ms / 1000).toFixed(2)} s |`)
  console.log(`| Longest main-thread task meanwhile (target <= 50 ms) | ${checked.longestTaskMs.toFixed(0)} ms | ${baseline.longestTaskMs.toFixed(0)} ms |`)
} finally {
  await host.close()
  await server.close()
}
