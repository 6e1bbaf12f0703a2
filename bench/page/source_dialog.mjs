// Source dialog benchmark in the real host (the test host under Xvfb): the
// time from the click on "选择采集来源" until the six sources are shown with
// their logos, on the first opening after start against a second opening in
// the same run. Once with the local maker service (the catalogue comes through
// http_get), once without it (the built-in tree). Before the first click the
// page has been left alone for a while, as a user would.
//
// usage: node bench/page/source_dialog.mjs [rounds]   (default 3; TOVRELLO_BUILD_DIR, default build)
import { join } from 'node:path'
import { startHost } from '../../tests/e2e/harness.mjs'
import { startService } from '../../tests/e2e/service.mjs'
import { waitForRecordsPage } from '../../tests/e2e/host_helpers.mjs'

const ROUNDS = Number(process.argv[2] ?? 3)
const buildDir = process.env.TOVRELLO_BUILD_DIR ?? 'build'
const hostPath = process.env.TOVRELLO_TEST_HOST ?? join(buildDir, 'tests/tovrello-test-host')
const SETTLE_MS = 3000

// Clicks the button and resolves, in page milliseconds, once every card of
// the dialog is shown with its logo loaded and no loading sign covers them.
const openAndTime = `
  const shown = () => {
    const dialog = [...document.querySelectorAll('.el-dialog')].find((d) => d.offsetParent !== null)
    const cards = dialog ? [...dialog.querySelectorAll('.source-card')] : []
    return cards.length === 6 && !dialog.querySelector('.el-loading-mask')
      && cards.every((c) => c.querySelector('img')?.complete && c.querySelector('img').naturalWidth > 0)
  }
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === '选择采集来源')
  const start = performance.now()
  button.click()
  await new Promise((resolve) => { const check = () => (shown() ? resolve() : requestAnimationFrame(check)); check() })
  // The frame that shows them.
  await new Promise((resolve) => requestAnimationFrame(resolve))
  return performance.now() - start`

const closeDialog = `
  document.querySelector('.el-dialog__headerbtn').click()
  await new Promise((resolve) => { const check = () => (document.querySelector('.el-overlay')?.offsetParent == null
    ? resolve() : setTimeout(check, 20)); check() })`

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)]

async function round() {
  const host = await startHost({ hostPath, patient: true })
  try {
    await waitForRecordsPage(host)
    await pause(SETTLE_MS)
    const first = await host.evaluate('main', openAndTime)
    await host.evaluate('main', closeDialog)
    await pause(1000)
    const second = await host.evaluate('main', openAndTime)
    return { first, second }
  } finally {
    await host.close()
  }
}

async function measure() {
  const runs = []
  for (let i = 0; i < ROUNDS; i++) runs.push(await round())
  return { first: median(runs.map((r) => r.first)), second: median(runs.map((r) => r.second)), runs }
}

const results = []
const service = await startService({ tree: join(buildDir, 'web-test') })
try {
  results.push(['with the maker service', await measure()])
} finally {
  await service.stop()
}
results.push(['without the service (built-in tree)', await measure()])

console.log(`Source dialog, click to six sources shown, medians of ${ROUNDS} runs, test host under Xvfb:`)
console.log('| Case | First opening | Second opening | Ratio | Target |')
console.log('|---|---|---|---|---|')
for (const [name, { first, second }] of results) {
  console.log(`| ${name} | ${first.toFixed(0)} ms | ${second.toFixed(0)} ms | ${(first / second).toFixed(2)} | <= 1.5 |`)
}
for (const [name, { runs }] of results) {
  console.log(`${name}, first/second per run: ${runs.map((r) => `${r.first.toFixed(0)}/${r.second.toFixed(0)}`).join(', ')} ms`)
}
